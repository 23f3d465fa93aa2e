// kovra-mkproject: builds a sample KOVRA project with realistic well data and
// change dates spread over the last few days, in an SQLite file or in a schema
// on a PostgreSQL server, and copies a project's database between the two.
//
//   kovra-mkproject DIR [--wells N] [--seed S] [--days D] [--changed-share P]
//                   [--log-share P] [--no-project-dates] [--name NAME]
//                   [--today YYYY-MM-DD] [--server CONNINFO [--schema NAME]] [--replace]
//   kovra-mkproject DIR --copy FROM.ini [--server CONNINFO [--schema NAME]] [--name NAME]
//                   [--replace]
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "project_builder.h"
#include "sample_project.h"
#include "server_project.h"
#include "version.h"

namespace fs = std::filesystem;

namespace {

const char* const kUsage =
    "usage: kovra-mkproject DIR [options]\n"
    "       kovra-mkproject DIR --copy FROM.ini [--server CONNINFO [--schema NAME]]\n"
    "                       [--name NAME] [--replace]\n"
    "Creates in DIR the project INI file NAME.ini, its data directory NAME and the\n"
    "project database, filled with a realistic sample of well data, or a copy of\n"
    "another project's database.\n"
    "\n"
    "  --wells N           number of wells (default 200)\n"
    "  --seed S            random seed; the same seed and day give the same project (default 1)\n"
    "  --days D            change window: changes fall on the last D days up to today\n"
    "                      (default 7); every other change date is older\n"
    "  --changed-share P   share of wells with changes in the window, 0..1 (default 0.05)\n"
    "  --log-share P       share of wells with log curves, 0..1 (default 0.03)\n"
    "  --no-project-dates  leave the project-wide date entries empty, as an import does\n"
    "  --name NAME         project name (default sample)\n"
    "  --today YYYY-MM-DD  take this day as today (default: the local date)\n"
    "  --server CONNINFO   keep the project database on a PostgreSQL server: a libpq\n"
    "                      connection string or service=NAME, never a password (those\n"
    "                      belong in ~/.pgpass, PGPASSFILE or a service file); NAME.ini\n"
    "                      gets DBServer and DBSchema, the data directory NAME holds\n"
    "                      the outputs only\n"
    "  --schema NAME       the server schema, new or empty (default kovra)\n"
    "  --copy FROM.ini     copy the database of an existing project instead of building\n"
    "                      one: to the server with --server, else to DIR/NAME/kovra.db;\n"
    "                      NAME defaults to FROM's name\n"
    "  --replace           replace an existing project INI file and database of that\n"
    "                      name (a server schema is never dropped)\n"
    "  --help              show this text\n"
    "  --version           show the version\n";

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "kovra-mkproject: %s\n(kovra-mkproject --help shows the options)\n",
                 message.c_str());
    std::exit(2);
}

long long ParseInteger(const std::string& option, const char* text, long long lo, long long hi) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) {
        Fail(option + " needs a whole number from " + std::to_string(lo) + " to " +
             std::to_string(hi) + ", not \"" + text + "\"");
    }
    return v;
}

double ParseShare(const std::string& option, const char* text) {
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(v >= 0 && v <= 1)) {
        Fail(option + " needs a number from 0 to 1, not \"" + text + "\"");
    }
    return v;
}

std::int32_t ParseDay(const char* text) {
    int y, m, d;
    char extra;
    if (std::sscanf(text, "%4d-%2d-%2d%c", &y, &m, &d, &extra) != 3 || y < 1900 || y > 9999 ||
        m < 1 || m > 12 || d < 1 || d > 31) {
        Fail(std::string("--today needs a date YYYY-MM-DD, not \"") + text + "\"");
    }
    std::int32_t serial = sample::SerialDay(y, m, d);
    int y2, m2, d2;
    sample::CivilDate(serial, y2, m2, d2);
    if (y2 != y || m2 != m || d2 != d) Fail(std::string("--today: no such day \"") + text + "\"");
    return serial;
}

// Removes an old project INI file and SQLite database of the target (--replace).
void RemoveOldProject(const fs::path& iniPath, const fs::path& dataDir) {
    std::error_code ec;
    fs::remove(iniPath, ec);
    if (ec) throw std::runtime_error("cannot remove " + iniPath.string() + ": " + ec.message());
    const std::string db = (dataDir / kovra::kProjectDatabaseFileName).string();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        fs::remove(db + suffix, ec);
        if (ec) throw std::runtime_error("cannot remove " + db + suffix + ": " + ec.message());
    }
}

// Refuses to write over an existing project unless it is to be replaced.
void CheckTargetFree(const fs::path& iniPath, const fs::path& dataDir, bool replace) {
    if (replace) return;
    if (fs::exists(iniPath) || fs::exists(dataDir / kovra::kProjectDatabaseFileName))
        throw std::runtime_error("a project already exists at " + iniPath.string() +
                                 " (use --replace to make it again)");
}

// A folder that is removed with everything in it when it goes out of scope.
class ScratchDir {
  public:
    explicit ScratchDir(const fs::path& near, const std::string& name) {
        std::string templ = (near / ("." + name + ".build-XXXXXX")).string();
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) == nullptr)
            throw std::runtime_error("cannot create a building folder in " + near.string() + ": " +
                                     std::strerror(errno));
        path_ = buf.data();
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

std::string CopyText(const kovra::CopyStats& stats) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%lld rows in %lld tables, %.1f s",
                  static_cast<long long>(stats.rows), static_cast<long long>(stats.tables),
                  stats.seconds);
    return buf;
}

// Builds the sample project as always in a scratch folder beside the target,
// copies its database to the server and writes NAME.ini naming the server; the
// data directory NAME holds the outputs only.
int BuildOnServer(const sample::Options& o, const kovra::ProjectLocation& server) {
    std::error_code ec;
    fs::create_directories(o.dir, ec);
    if (ec) throw std::runtime_error("cannot create " + o.dir.string() + ": " + ec.message());
    const fs::path iniPath = o.dir / (o.name + ".ini");
    const fs::path dataDir = o.dir / o.name;
    CheckTargetFree(iniPath, dataDir, o.replace);
    // The server is asked first: building a large sample takes a while.
    kovra::CheckNewServerSchema(server.conninfo, server.schema);
    sample::Summary sum;
    kovra::CopyStats stats;
    {
        ScratchDir scratch(o.dir, o.name);
        sample::Options local = o;
        local.dir = scratch.path();
        local.replace = false;
        sum = sample::BuildSampleProject(local);
        stats = kovra::CopyProject(kovra::ProjectLocation::InDirectory(sum.dataDir), server);
    }  // the SQLite database goes with the scratch folder
    if (o.replace) RemoveOldProject(iniPath, dataDir);
    fs::create_directories(dataDir, ec);
    if (ec) throw std::runtime_error("cannot create " + dataDir.string() + ": " + ec.message());
    kovra::WriteProjectIni(iniPath, fs::path(o.name), server);
    sum.iniPath = iniPath;
    sum.dataDir = dataDir;
    sum.databasePath.clear();
    std::printf("%s\nCopied the database to %s (%s); the data directory %s holds the outputs.\n",
                sum.Text().c_str(), server.Describe().c_str(), CopyText(stats).c_str(),
                dataDir.string().c_str());
    return 0;
}

// Copies the database of the project of fromIni to DIR/NAME (SQLite) or to the
// server, and writes NAME.ini for the copy.
int CopyExisting(const fs::path& fromIni, const fs::path& dir, const std::string& name,
                 const std::optional<kovra::ProjectLocation>& server, bool replace) {
    const kovra::ProjectIni from = kovra::ReadProjectIni(fromIni);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());
    const fs::path iniPath = dir / (name + ".ini");
    const fs::path dataDir = dir / name;
    CheckTargetFree(iniPath, dataDir, replace);
    kovra::ProjectLocation to = kovra::ProjectLocation::InDirectory(dataDir);
    if (server) {
        to = *server;
        to.dataDir = dataDir;
    }
    if (replace) {
        auto same = [](const fs::path& a, const fs::path& b) {
            std::error_code e;
            return fs::weakly_canonical(fs::absolute(a), e) ==
                   fs::weakly_canonical(fs::absolute(b), e);
        };
        if (same(fromIni, iniPath) ||
            (!from.location.IsServer() && same(from.location.dataDir, dataDir)))
            throw std::runtime_error("--replace would remove the project being copied (" +
                                     fromIni.string() + ")");
        RemoveOldProject(iniPath, dataDir);
    }
    const kovra::CopyStats stats = kovra::CopyProject(from.location, to);
    if (to.IsServer()) {
        fs::create_directories(dataDir, ec);
        if (ec) throw std::runtime_error("cannot create " + dataDir.string() + ": " + ec.message());
    }
    kovra::WriteProjectIni(iniPath, fs::path(name), to);
    std::printf("Copied %s to %s (%s); project INI file %s.\n", from.location.Describe().c_str(),
                to.Describe().c_str(), CopyText(stats).c_str(), iniPath.string().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    sample::Options o;
    bool haveDir = false;
    bool nameGiven = false;
    std::optional<std::string> server, schema, copyFrom;
    std::string sampleOption;  // the first option that only building a sample takes
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) Fail(a + " needs a value");
            return argv[++i];
        };
        auto sampleOnly = [&] {
            if (sampleOption.empty()) sampleOption = a;
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::fputs("kovra-mkproject " ROVAZ_VERSION "\n", stdout);
            return 0;
        } else if (a == "--wells") {
            sampleOnly();
            o.wells = static_cast<std::int32_t>(ParseInteger(a, value(), 1, 10000000));
        } else if (a == "--seed") {
            sampleOnly();
            o.seed = static_cast<std::uint64_t>(ParseInteger(a, value(), 0, 9223372036854775807LL));
        } else if (a == "--days") {
            sampleOnly();
            o.days = static_cast<std::int32_t>(ParseInteger(a, value(), 1, 3650));
        } else if (a == "--changed-share") {
            sampleOnly();
            o.changedShare = ParseShare(a, value());
        } else if (a == "--log-share") {
            sampleOnly();
            o.logShare = ParseShare(a, value());
        } else if (a == "--no-project-dates") {
            sampleOnly();
            o.projectDates = false;
        } else if (a == "--name") {
            o.name = value();
            nameGiven = true;
        } else if (a == "--today") {
            sampleOnly();
            o.today = ParseDay(value());
        } else if (a == "--server") {
            server = value();
        } else if (a == "--schema") {
            schema = value();
        } else if (a == "--copy") {
            copyFrom = value();
        } else if (a == "--replace") {
            o.replace = true;
        } else if (a.size() > 1 && a[0] == '-') {
            Fail("unknown option " + a);
        } else if (haveDir) {
            Fail("more than one project folder given (\"" + o.dir.string() + "\" and \"" + a +
                 "\")");
        } else {
            o.dir = a;
            haveDir = true;
        }
    }
    if (!haveDir) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (schema && !server) Fail("--schema needs --server");
    std::optional<kovra::ProjectLocation> serverLocation;
    if (server) {
        if (server->empty()) Fail("--server needs a connection string");
        if (kovra::ConninfoSetsPassword(*server))
            Fail(kovra::PasswordRefusal(kovra::store::ConninfoSecret(*server)));
        serverLocation = kovra::ProjectLocation::OnServer(
            *server, schema ? *schema : kovra::store::kDefaultServerSchema);
    }
    if (copyFrom) {
        if (!sampleOption.empty())
            Fail("--copy copies a project as it is; " + sampleOption + " does not go with it");
        if (!nameGiven) o.name = fs::path(*copyFrom).stem().string();
        if (o.name.empty() || o.name.find_first_of("/\\") != std::string::npos || o.name == "." ||
            o.name == "..")
            Fail("the project name must be a plain file name: \"" + o.name + "\"");
    }
    try {
        if (copyFrom) return CopyExisting(*copyFrom, o.dir, o.name, serverLocation, o.replace);
        if (serverLocation) return BuildOnServer(o, *serverLocation);
        sample::Summary s = sample::BuildSampleProject(o);
        std::printf("%s\n", s.Text().c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kovra-mkproject: %s\n", e.what());
        return 1;
    }
}
