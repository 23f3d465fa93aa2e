// Damaging copies of a project database on purpose: pages overwritten with
// random bytes or zeros, a cut file, a dropped table, a renamed column. The
// tests of database errors and the damage count program share these helpers.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace damage {

namespace fs = std::filesystem;

// Runs SQL on the database file through a connection of its own; throws on failure.
inline void Exec(const fs::path& db, const std::string& sql) {
    sqlite3* h = nullptr;
    if (sqlite3_open(db.c_str(), &h) != SQLITE_OK) {
        sqlite3_close(h);
        throw std::runtime_error("cannot open " + db.string());
    }
    char* err = nullptr;
    const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err);
    const std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(h);
    if (rc != SQLITE_OK) throw std::runtime_error(sql + ": " + message);
}

// A project copied into another folder: the INI file (whose PublicDir is
// relative) and the data directory with only its database file.
struct ProjectCopy {
    fs::path ini;
    fs::path db;
};

// Copies the project whose INI file is `ini` and whose database is `db` into
// `dir`, the data directory keeping its name. The copy uses a rollback journal,
// so that the database file alone holds every page (no write-ahead log).
inline ProjectCopy CopyProject(const fs::path& ini, const fs::path& db, const fs::path& dir) {
    ProjectCopy c;
    fs::create_directories(dir);
    c.ini = dir / ini.filename();
    fs::copy_file(ini, c.ini, fs::copy_options::overwrite_existing);
    const fs::path dataDir = dir / db.parent_path().filename();
    fs::create_directories(dataDir);
    c.db = dataDir / db.filename();
    // VACUUM INTO writes a whole, checkpointed copy whatever the source's journal.
    fs::remove(c.db);
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(h);
        throw std::runtime_error("cannot open " + db.string());
    }
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(h, "VACUUM INTO ?1", -1, &s, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(s, 1, c.db.c_str(), -1, SQLITE_TRANSIENT);
        rc = sqlite3_step(s);
    }
    sqlite3_finalize(s);
    sqlite3_close(h);
    if (rc != SQLITE_DONE) throw std::runtime_error("cannot copy " + db.string());
    Exec(c.db, "PRAGMA journal_mode = DELETE");
    return c;
}

// Copies a database file that is whole already (a copy made by CopyProject).
inline void CopyFile(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

inline std::uint32_t PageSize(const fs::path& db) {
    std::ifstream in(db, std::ios::binary);
    unsigned char h[18] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    const std::uint32_t size = (static_cast<std::uint32_t>(h[16]) << 8) | h[17];
    return size == 1 ? 65536 : size;
}

inline std::uint32_t PageCount(const fs::path& db) {
    const std::uint32_t size = PageSize(db);
    return size ? static_cast<std::uint32_t>(fs::file_size(db) / size) : 0;
}

// The leaf pages (numbered from 1) that hold the rows of a table or index, in
// key order; empty when the name is unknown.
inline std::vector<std::uint32_t> LeafPagesOf(const fs::path& db, const std::string& name) {
    std::vector<std::uint32_t> pages;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(h,
                               "SELECT pageno FROM dbstat WHERE name = ?1"
                               " AND pagetype = 'leaf' ORDER BY path",
                               -1, &s, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(s) == SQLITE_ROW)
                pages.push_back(static_cast<std::uint32_t>(sqlite3_column_int64(s, 0)));
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(h);
    return pages;
}

// Every table of the database with its columns, in the order the schema lists them.
inline std::vector<std::pair<std::string, std::vector<std::string>>> Tables(const fs::path& db) {
    std::vector<std::pair<std::string, std::vector<std::string>>> tables;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(h,
                               "SELECT m.name, c.name FROM sqlite_master m,"
                               " pragma_table_info(m.name) c WHERE m.type = 'table'"
                               " ORDER BY m.name, c.cid",
                               -1, &s, nullptr) == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                const std::string t = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
                if (tables.empty() || tables.back().first != t) tables.push_back({t, {}});
                tables.back().second.emplace_back(
                    reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
            }
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(h);
    return tables;
}

enum class Fill { Random, Zeros };

// Overwrites page `page` (numbered from 1) of the file.
inline void OverwritePage(const fs::path& db, std::uint32_t page, Fill fill, std::mt19937& rng) {
    const std::uint32_t size = PageSize(db);
    std::string bytes(size, '\0');
    if (fill == Fill::Random)
        for (char& b : bytes)
            b = static_cast<char>(rng());
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(page - 1) * size);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Swaps two pages (numbered from 1) of a database file.
inline void SwapPages(const fs::path& db, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t size = PageSize(db);
    std::string pa(size, '\0'), pb(size, '\0');
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(a - 1) * size);
    f.read(pa.data(), size);
    f.seekg(static_cast<std::streamoff>(b - 1) * size);
    f.read(pb.data(), size);
    f.seekp(static_cast<std::streamoff>(a - 1) * size);
    f.write(pb.data(), size);
    f.seekp(static_cast<std::streamoff>(b - 1) * size);
    f.write(pa.data(), size);
}

// Cuts the file to its first `pages` pages.
inline void Truncate(const fs::path& db, std::uint32_t pages) {
    fs::resize_file(db, static_cast<std::uintmax_t>(pages) * PageSize(db));
}

}  // namespace damage
