// Opening and closing one project.
#include "project_open.h"

#include <filesystem>
#include <fstream>

#include "kovradb.h"

namespace scan {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxProfileValue = 2047;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string ReadProfileString(const std::string& iniFile, const std::string& section,
                              const std::string& key) {
    std::ifstream in(iniFile, std::ios::binary);
    if (!in) return "";
    std::string line;
    bool inSection = false;
    bool sectionSeen = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = Trim(line);
        if (t.empty() || t[0] == ';') continue;
        if (t[0] == '[') {
            if (inSection) return "";  // only the first section of the name counts
            const std::size_t close = t.find(']');
            const std::string name =
                Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            inSection = !sectionSeen && SameName(name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) continue;
        const std::size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        if (!SameName(Trim(t.substr(0, eq)), key)) continue;
        std::string value = Trim(t.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.size() > kMaxProfileValue) value.resize(kMaxProfileValue);
        return value;
    }
    return "";
}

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
    ctx.ProjectPath = ReadProfileString(iniPath, "PROJDEF", "PublicDir");
    const std::string dataDir = ResolvePublicDir(iniPath, ctx.ProjectPath);
    if (dataDir.empty() || !fs::is_directory(dataDir, ec)) {
        ctx.LogError("Project Path Not Found");
        ctx.LogError("Path From INI: " + ctx.ProjectPath);
        return false;
    }
    const std::int32_t rc = kovra::KOVRA_Open(dataDir.c_str());
    if (rc != 0) {
        ctx.LogError("DB API Open Failed rc=" + std::to_string(rc));
        return false;
    }
    kovra::SVSetPublicDir();
    const fs::path cwd = fs::current_path(ec);
    ctx.ChangeFileName =
        (ec ? fs::path(kChangesBaseName) : cwd / kChangesBaseName).string() + ".txt";
    ctx.LogLine("Project Opened Successfully");
    return true;
}

void CloseProject(ScanContext& ctx) {
    kovra::KOVRA_Close();
    ctx.LogLine("Projected Closed");
}

}  // namespace scan
