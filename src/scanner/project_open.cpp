// Opening and closing one project.
#include "project_open.h"

#include <filesystem>

#include "ini_profile.h"
#include "kovradb.h"
#include "project_lock.h"

namespace scan {

namespace fs = std::filesystem;

namespace {

// The lock of the open project's data folder. One project is open at a time in the
// process (the database library holds one), so one lock serves every scan context.
ProjectLock& OpenProjectLock() {
    static ProjectLock lock;
    return lock;
}

// The integrity check of the opened project's database: false, after its error
// line, when the database is damaged (the project is then not scanned). A server
// project has no file of ours to check: one plain line says so.
bool CheckProjectDatabase(ScanContext& ctx) {
    char message[1024];
    const std::int32_t result = kovra::KOVRA_CheckDatabase(message, sizeof message);
    if (result == kovra::KOVRA_CHECK_NOTHING_TO_CHECK) {
        ctx.LogLine("Database Check: nothing to check on a server project");
        return true;
    }
    if (result == kovra::KOVRA_CHECK_OK) {
        ctx.LogLine("Database Check Passed");
        return true;
    }
    ctx.LogError(std::string("Database Check Failed: ") + message);
    return false;
}

}  // namespace

std::string ResolveUserPath(const ScanContext& ctx, const std::string& path) {
    if (path.empty() || ctx.StartDir.empty()) return path;
    const fs::path p(path);
    if (p.is_absolute()) return path;
    return (fs::path(ctx.StartDir) / p).string();
}

std::string ResolvePublicDir(const std::string& iniFile, const std::string& publicDir) {
    const fs::path dir(publicDir);
    if (publicDir.empty() || dir.is_absolute()) return publicDir;
    std::error_code ec;
    fs::path base = fs::path(iniFile).parent_path();
    if (base.empty()) base = ".";
    fs::path full = fs::absolute(base / dir, ec);
    if (ec) full = base / dir;
    return full.lexically_normal().string();
}

bool OpenProject(ScanContext& ctx, const std::string& projectIniFile) {
    const std::string iniPath = ResolveUserPath(ctx, projectIniFile);
    std::error_code ec;
    if (iniPath.empty() || !fs::is_regular_file(iniPath, ec)) {
        ctx.LogError("Project INI File Does Not Exist");
        return false;
    }
    ctx.ProjectPath = ini::ReadProfileString(iniPath, "PROJDEF", "PublicDir").value_or("");
    const std::string dataDir = ResolvePublicDir(iniPath, ctx.ProjectPath);
    if (dataDir.empty() || !fs::is_directory(dataDir, ec)) {
        ctx.LogError("Project Path Not Found");
        ctx.LogError("Path From INI: " + ctx.ProjectPath);
        return false;
    }
    // One run at a time per project: the lock is held until CloseProject. A lock
    // file that cannot be opened or locked (a folder or a link planted under its
    // name, a read-only data folder) is an error: a scan without the lock could
    // run beside another one.
    ProjectLock& lock = OpenProjectLock();
    const ProjectLock::Outcome locked = lock.Acquire(
        dataDir, ctx.ProjectLockWaitMsec, [&ctx] { return ctx.AbortRequested(); });
    if (locked == ProjectLock::Outcome::Busy) {
        ctx.LogError("Project In Use By Another Run: " + dataDir);
        return false;
    }
    if (locked == ProjectLock::Outcome::Failed) {
        ctx.LogError("Unable To Lock Project: " +
                     (fs::path(dataDir) / kProjectLockFileName).string() + " (" +
                     lock.FailureReason() + ")");
        return false;
    }
    // A project whose database is on a server names it in DBServer (a connection
    // string or service=NAME) and its schema in DBSchema; the data directory
    // still takes the outputs.
    const std::string server =
        ini::ReadProfileString(iniPath, "PROJDEF", "DBServer").value_or("");
    const std::string schema =
        ini::ReadProfileString(iniPath, "PROJDEF", "DBSchema").value_or("");
    const std::int32_t rc =
        server.empty() ? kovra::KOVRA_Open(dataDir.c_str())
                       : kovra::KOVRA_OpenServer(dataDir.c_str(), server.c_str(), schema.c_str());
    if (rc != 0) {
        lock.Release();
        ctx.LogError("DB API Open Failed rc=" + std::to_string(rc));
        // Why, in words, as a plain line: the error is counted once. What the
        // library found (the table or column a schema lacks) follows the reason.
        std::string reason = std::string("Reason: ") + kovra::KOVRA_OpenResultText(rc);
        if (*kovra::KOVRA_OpenFailureDetail())
            reason += std::string(": ") + kovra::KOVRA_OpenFailureDetail();
        ctx.LogLine(reason);
        if (!server.empty() && *kovra::KOVRA_OpenServerMessage())
            ctx.LogLine(std::string("Server Message: ") + kovra::KOVRA_OpenServerMessage());
        return false;
    }
    if (ctx.CheckDatabase && !CheckProjectDatabase(ctx)) {
        kovra::KOVRA_Close();
        lock.Release();
        return false;
    }
    kovra::SVSetPublicDir();
    const fs::path cwd = fs::current_path(ec);
    ctx.ChangeFileName =
        (ec ? fs::path(kChangesBaseName) : cwd / kChangesBaseName).string() + ".txt";
    ctx.LogLine("Project Opened Successfully");
    return true;
}

bool ReportDatabaseError(ScanContext& ctx) {
    if (kovra::KOVRA_LastError(nullptr, 0, nullptr, 0) == kovra::KOVRA_DB_OK) return false;
    char message[1024];
    char file[4096];
    const std::int32_t kind =
        kovra::KOVRA_LastError(message, sizeof message, file, sizeof file);
    kovra::KOVRA_ClearError();
    ctx.DatabaseFailed = true;
    if (kind == kovra::KOVRA_DB_BUSY)
        ctx.LogError(std::string("Project Database Busy: ") + file);
    else
        ctx.LogError(std::string("Database Error: ") + message + " (" + file + ")");
    return true;
}

bool ReportNonNumericDates(ScanContext& ctx) {
    std::vector<kovra::NonNumericDates> found;
    if (kovra::KOVRA_FindNonNumericDates(&found) <= 0) return false;  // a read error stays kept
    for (const kovra::NonNumericDates& f : found)
        ctx.LogError("Change Dates Not Numbers: " + f.table + "." + f.column + " (" +
                     std::to_string(f.rows) + (f.rows == 1 ? " row)" : " rows)"));
    ctx.DatabaseFailed = true;
    return true;
}

void CloseProject(ScanContext& ctx) {
    kovra::KOVRA_Close();
    OpenProjectLock().Release();
    ctx.LogLine("Projected Closed");
}

}  // namespace scan
