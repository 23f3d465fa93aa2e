// The PostgreSQL store of the storage layer (store.h, pg_store.h) over libpq.
//
// Statements are prepared on the server under a name of their own and executed
// with their parameters and results in binary form: a value is sent as the type
// the server described for its parameter, converted exactly or refused, and a
// column is read straight from the result's bytes. A statement's execution
// fetches all its rows at its first step; later steps walk them, so statements
// of one connection can be stepped interleaved.
#include "pg_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kovradb.h"
#include "kovradb_internal.h"
#include "schema_versions.h"

namespace kovra::store {

namespace {

// Type oids of the built-in types the store binds and reads (pg_type.h).
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kNameOid = 19;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kTextOid = 25;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kUnknownOid = 705;
constexpr Oid kBpcharOid = 1042;
constexpr Oid kVarcharOid = 1043;

constexpr int kBinary = 1;
constexpr int kTextFormat = 0;

const char* TypeName(Oid type) {
    switch (type) {
        case kBoolOid: return "boolean";
        case kByteaOid: return "bytea";
        case kNameOid: return "name";
        case kInt8Oid: return "bigint";
        case kInt2Oid: return "smallint";
        case kInt4Oid: return "integer";
        case kTextOid: return "text";
        case kFloat4Oid: return "real";
        case kFloat8Oid: return "double precision";
        case kUnknownOid: return "unknown";
        case kBpcharOid: return "character";
        case kVarcharOid: return "character varying";
        default: return nullptr;
    }
}

std::string TypeText(Oid type) {
    const char* name = TypeName(type);
    return name ? std::string(name) : "type oid " + std::to_string(type);
}

bool IsTextType(Oid type) {
    return type == kTextOid || type == kVarcharOid || type == kBpcharOid || type == kNameOid ||
           type == kUnknownOid;
}

bool IsBindable(Oid type) {
    switch (type) {
        case kBoolOid:
        case kByteaOid:
        case kInt2Oid:
        case kInt4Oid:
        case kInt8Oid:
        case kFloat4Oid:
        case kFloat8Oid:
        case kTextOid:
        case kVarcharOid:
        case kBpcharOid:
            return true;
        default:
            return false;
    }
}

// ---- big-endian values of the binary format ----
template <typename U>
U ReadBig(const char* p) {
    U v = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i)
        v = static_cast<U>((v << 8) | static_cast<unsigned char>(p[i]));
    return v;
}

template <typename U>
void WriteBig(char* p, U v) {
    for (std::size_t i = sizeof(U); i-- > 0;) {
        p[i] = static_cast<char>(v & 0xff);
        v = static_cast<U>(v >> 8);
    }
}

double ReadFloat8(const char* p) {
    const std::uint64_t bits = ReadBig<std::uint64_t>(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

double ReadFloat4(const char* p) {
    const std::uint32_t bits = ReadBig<std::uint32_t>(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A double as an integer the way SQLite's column_int64 reads a real: truncated
// toward zero, clamped to the int64 range, NaN as 0.
std::int64_t TruncateToInt64(double d) {
    if (std::isnan(d)) return 0;
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(d);
}

// An int64 as a double when the double holds it exactly.
bool ExactDouble(std::int64_t v, double& out) {
    const double d = static_cast<double>(v);
    // 2^63 rounds from INT64_MAX and is outside the int64 range.
    if (d >= 9223372036854775808.0) return false;
    if (static_cast<std::int64_t>(d) != v) return false;
    out = d;
    return true;
}

// A double as an int64 when it is a whole number within the int64 range.
bool ExactInt64(double d, std::int64_t& out) {
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;  // NaN too
    if (std::trunc(d) != d) return false;
    out = static_cast<std::int64_t>(d);
    return true;
}

// The server's message of a failed request, on one line: the result's message,
// or the connection's when there is no result (lost connection, out of memory).
std::string ServerMessage(const PGresult* r, const PGconn* conn) {
    if (r) {
        std::string m = OneLine(PQresultErrorMessage(r));
        if (!m.empty()) return m;
    }
    std::string m = OneLine(PQerrorMessage(conn));
    return m.empty() ? "the request to the database server failed" : m;
}

// The kind of a failed request: a lock not granted within lock_timeout, a
// deadlock or a serialization failure is Busy (another connection held what this
// one needed; running it again can succeed); anything else is Error.
Fault FaultOf(const PGresult* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (state && (std::strcmp(state, "55P03") == 0 || std::strcmp(state, "40P01") == 0 ||
                  std::strcmp(state, "40001") == 0))
        return Fault::Busy;
    return Fault::Error;
}

bool Succeeded(const PGresult* r) {
    if (!r) return false;
    const ExecStatusType st = PQresultStatus(r);
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY;
}

std::string SqlState(const PGresult* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

bool IsIdentChar(unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80;
}

bool IsIdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }

struct PgResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, PgResultDeleter>;

}  // namespace

// ---- the store's objects ----

namespace {
// Round trips of every connection of the process (PgTotalRoundTrips).
std::atomic<std::uint64_t> g_totalRoundTrips{0};
// See SetReplyTimeoutMs.
std::atomic<int> g_replyTimeoutMs{kDefaultReplyTimeoutMs};

using Clock = std::chrono::steady_clock;

// Waits until fd is ready for events or the deadline passes (never when
// `forever`): 1 ready (or in error, which the next libpq call reports), 0 the
// deadline passed.
int WaitSocket(int fd, short events, Clock::time_point deadline, bool forever = false) {
    if (fd < 0) return 1;  // no socket: libpq's next call says why
    for (;;) {
        int ms = -1;
        if (!forever) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return 0;
            ms = static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
        }
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, ms);
        if (n > 0) return 1;
        if (n < 0 && errno != EINTR) return 1;
    }
}

std::string Seconds(int ms) {
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

// Asks the server to cancel what the connection's backend runs, from a thread
// of its own: libpq's cancel waits without a limit on a server that does not
// answer, and the caller must not.
void CancelInBackground(PGconn* c) {
    PGcancel* cancel = PQgetCancel(c);
    if (!cancel) return;
    std::thread([cancel] {
        char why[256];
        PQcancel(cancel, why, sizeof why);
        PQfreeCancel(cancel);
    }).detach();
}
}  // namespace

struct PgConnection {
    PGconn* conn = nullptr;
    std::uint64_t roundTrips = 0;
    std::uint64_t nextStatement = 0;
    // Server statements whose Statement was freed, deallocated before the next
    // prepare (closing the connection drops them anyway).
    std::vector<std::string> freed;
    // Set when a request went unanswered past the reply timeout: the connection
    // is given up, and every later request fails at once with `deadMessage`.
    bool dead = false;
    std::string deadMessage;

    // Sends one request with `send` (a PQsend* call taking the connection) and
    // waits for its whole answer, up to the reply timeout: the request's result
    // (its failure when it failed), or nullptr when it could not be sent, the
    // connection was lost or no answer came in time (see Message). Counted as a
    // round trip.
    template <typename Send>
    PGresult* Request(Send send) {
        if (dead) return nullptr;
        ++roundTrips;
        g_totalRoundTrips.fetch_add(1, std::memory_order_relaxed);
        if (!send(conn)) return nullptr;
        return Await();
    }

    // The message of a request that failed with r (nullptr: none came).
    std::string Message(const PGresult* r) const {
        if (!r && dead) return deadMessage;
        return ServerMessage(r, conn);
    }

  private:
    PGresult* Await() {
        const int timeoutMs = g_replyTimeoutMs.load(std::memory_order_relaxed);
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // What is left of the request goes out first (the connection does not block).
        for (;;) {
            const int flushed = PQflush(conn);
            if (flushed <= 0) break;  // sent, or failed (PQgetResult tells)
            if (WaitSocket(PQsocket(conn), POLLIN | POLLOUT, deadline) == 0) return GiveUp(timeoutMs);
            if (!PQconsumeInput(conn)) break;
        }
        PGresult* kept = nullptr;
        for (;;) {
            while (PQisBusy(conn)) {
                if (WaitSocket(PQsocket(conn), POLLIN, deadline) == 0) {
                    PQclear(kept);
                    return GiveUp(timeoutMs);
                }
                if (!PQconsumeInput(conn)) break;  // lost: PQgetResult gives the failure
            }
            PGresult* r = PQgetResult(conn);
            if (!r) break;
            // As PQexec answers: the last result, but a failure once one came.
            const ExecStatusType st = PQresultStatus(kept);
            if (kept && st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY) {
                PQclear(r);
                continue;
            }
            PQclear(kept);
            kept = r;
        }
        return kept;
    }

    PGresult* GiveUp(int timeoutMs) {
        dead = true;
        deadMessage = "no answer from the database server within " + Seconds(timeoutMs) +
                      "; the connection was given up";
        CancelInBackground(conn);
        return nullptr;
    }
};

namespace {

struct Param {
    enum class Kind : std::uint8_t { Null, Int, Double, Bytes };
    Kind kind = Kind::Null;
    std::int64_t i = 0;
    double d = 0;
    std::string bytes;
    char buf[32];  // the value in binary form, or a number as text
};

}  // namespace

struct PgStatement {
    Connection* owner = nullptr;
    PgConnection* pg = nullptr;
    std::string name;

    std::vector<Oid> paramTypes;
    std::vector<Param> params;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    // An index bound outside 1..parameter count since the last step: the next
    // step fails, as a statement run with a value lost would be wrong.
    bool stray = false;
    int strayIndex = 0;

    PGresult* result = nullptr;
    bool executed = false;  // the current execution has its result (or failed)
    bool failed = false;    // failed; kFailed until reset
    bool done = false;
    int row = -1;
    int rows = 0;
    int cols = 0;
    std::vector<Oid> colTypes;
    // A number column read as text: its digits, valid until the next step.
    mutable std::vector<std::array<char, 32>> numberText;
};

namespace {

// ---- ?N to $N ----

// The end (one past the closing quote, or n) of the literal or quoted name that
// starts with the quote at sql[i]: a doubled quote stands for one, and with
// escapes a backslash takes the character after it.
std::size_t QuotedEnd(const char* sql, std::size_t n, std::size_t i, bool escapes) {
    const char quote = sql[i];
    std::size_t j = i + 1;
    while (j < n) {
        if (escapes && sql[j] == '\\' && j + 1 < n) {
            j += 2;
        } else if (sql[j] == quote) {
            if (j + 1 < n && sql[j + 1] == quote)
                j += 2;
            else
                break;
        } else {
            ++j;
        }
    }
    return std::min(n, j + 1);
}

// The statement with each ?N parameter written $N, leaving string literals (with
// E'' backslash escapes), quoted identifiers, dollar-quoted strings and comments
// as they are.
std::string RewriteParameters(const char* sql) {
    std::string out;
    const std::size_t n = std::strlen(sql);
    out.reserve(n + 8);
    std::size_t i = 0;
    auto prevIdent = [&](std::size_t at) {
        return at > 0 && IsIdentChar(static_cast<unsigned char>(sql[at - 1]));
    };
    while (i < n) {
        const char c = sql[i];
        if (c == '\'') {
            // E'...' (or e'...') takes backslash escapes; the E must not end a word.
            const bool escapes = i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') && !prevIdent(i - 1);
            const std::size_t j = QuotedEnd(sql, n, i, escapes);
            out.append(sql + i, j - i);
            i = j;
        } else if (c == '"') {
            const std::size_t j = QuotedEnd(sql, n, i, false);
            out.append(sql + i, j - i);
            i = j;
        } else if (c == '$' && !prevIdent(i)) {
            // $tag$ ... $tag$ (tag empty or an identifier); $N is a parameter.
            std::size_t j = i + 1;
            if (j < n && IsIdentStart(static_cast<unsigned char>(sql[j]))) {
                while (j < n && IsIdentChar(static_cast<unsigned char>(sql[j])) && sql[j] != '$') ++j;
            }
            if (j < n && sql[j] == '$') {
                const std::string_view tag(sql + i, j - i + 1);
                const char* end = std::strstr(sql + j + 1, std::string(tag).c_str());
                const std::size_t stop = end ? static_cast<std::size_t>(end - sql) + tag.size() : n;
                out.append(sql + i, stop - i);
                i = stop;
            } else {
                out.push_back(c);
                ++i;
            }
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const char* nl = std::strchr(sql + i, '\n');
            const std::size_t stop = nl ? static_cast<std::size_t>(nl - sql) : n;
            out.append(sql + i, stop - i);
            i = stop;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            // Block comments nest.
            int depth = 1;
            std::size_t j = i + 2;
            while (j < n && depth > 0) {
                if (sql[j] == '/' && j + 1 < n && sql[j + 1] == '*') {
                    ++depth;
                    j += 2;
                } else if (sql[j] == '*' && j + 1 < n && sql[j + 1] == '/') {
                    --depth;
                    j += 2;
                } else {
                    ++j;
                }
            }
            out.append(sql + i, j - i);
            i = j;
        } else if (c == '?' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
            out.push_back('$');
            ++i;
        } else if (IsIdentChar(static_cast<unsigned char>(c))) {
            // A whole word at once, so that a $ inside it is not taken for a quote.
            std::size_t j = i;
            while (j < n && IsIdentChar(static_cast<unsigned char>(sql[j]))) ++j;
            // ...but E'..' begins at the word's last letter.
            if (j < n && sql[j] == '\'' && (sql[j - 1] == 'E' || sql[j - 1] == 'e') && j - 1 == i) {
                out.push_back(c);
                ++i;
                continue;
            }
            out.append(sql + i, j - i);
            i = j;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

// Sends DEALLOCATE for the statements freed since the last prepare, in one
// request, unless the connection is in a failed transaction (which refuses it;
// a later prepare sends it).
void DeallocateFreed(PgConnection* pg) {
    if (pg->freed.empty()) return;
    if (pg->dead || PQstatus(pg->conn) != CONNECTION_OK) {
        pg->freed.clear();
        return;
    }
    const PGTransactionStatusType ts = PQtransactionStatus(pg->conn);
    if (ts != PQTRANS_IDLE && ts != PQTRANS_INTRANS) return;
    std::string sql;
    for (const std::string& name : pg->freed) sql += "DEALLOCATE " + name + ";";
    Result r(pg->Request([&](PGconn* c) { return PQsendQuery(c, sql.c_str()); }));
    pg->freed.clear();
}

void Fail(PgStatement* s, Fault fault, const std::string& message) {
    s->failed = true;
    s->owner->FailWith(fault, message);
}

std::string ParamLabel(int index, Oid type) {
    return "parameter ?" + std::to_string(index) + " (" + TypeText(type) + ")";
}

// Fills values/lengths/formats from the bound values, each converted to its
// parameter's type; false with the reason when a value does not fit its type.
bool EncodeParams(PgStatement* s, std::string& why) {
    for (std::size_t k = 0; k < s->params.size(); ++k) {
        Param& p = s->params[k];
        const Oid type = s->paramTypes[k];
        const int index = static_cast<int>(k) + 1;
        s->formats[k] = kBinary;
        if (p.kind == Param::Kind::Null) {
            s->values[k] = nullptr;
            s->lengths[k] = 0;
            continue;
        }
        if (p.kind == Param::Kind::Bytes &&
            p.bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            why = ParamLabel(index, type) + ": a value of " + std::to_string(p.bytes.size()) +
                  " bytes is longer than the server takes";
            return false;
        }
        // The reason a value does not fit (the value shown as it was bound).
        auto refuse = [&](const char* reason) {
            std::string shown;
            if (p.kind == Param::Kind::Int) {
                shown = std::to_string(p.i);
            } else if (p.kind == Param::Kind::Double) {
                char t[32];
                const auto res = std::to_chars(t, t + sizeof t, p.d);
                shown.assign(t, res.ptr);
            } else {
                shown = "a text of " + std::to_string(p.bytes.size()) + " bytes";
            }
            why = ParamLabel(index, type) + ": " + shown + " " + reason;
            return false;
        };
        // Whole numbers for the integer types.
        std::int64_t whole = 0;
        bool isWhole = false;
        if (p.kind == Param::Kind::Int) {
            whole = p.i;
            isWhole = true;
        } else if (p.kind == Param::Kind::Double) {
            isWhole = ExactInt64(p.d, whole);
        }
        switch (type) {
            case kInt2Oid:
            case kInt4Oid:
            case kInt8Oid:
            case kBoolOid: {
                if (p.kind == Param::Kind::Bytes) return refuse("is not a number");
                if (!isWhole) return refuse("is not a whole number the parameter can hold");
                if (type == kInt2Oid) {
                    if (whole < std::numeric_limits<std::int16_t>::min() ||
                        whole > std::numeric_limits<std::int16_t>::max())
                        return refuse("is out of the parameter's range");
                    WriteBig<std::uint16_t>(p.buf, static_cast<std::uint16_t>(whole));
                    s->lengths[k] = 2;
                } else if (type == kInt4Oid) {
                    if (whole < std::numeric_limits<std::int32_t>::min() ||
                        whole > std::numeric_limits<std::int32_t>::max())
                        return refuse("is out of the parameter's range");
                    WriteBig<std::uint32_t>(p.buf, static_cast<std::uint32_t>(whole));
                    s->lengths[k] = 4;
                } else if (type == kInt8Oid) {
                    WriteBig<std::uint64_t>(p.buf, static_cast<std::uint64_t>(whole));
                    s->lengths[k] = 8;
                } else {
                    if (whole != 0 && whole != 1) return refuse("is neither 0 nor 1");
                    p.buf[0] = static_cast<char>(whole);
                    s->lengths[k] = 1;
                }
                s->values[k] = p.buf;
                break;
            }
            case kFloat4Oid:
            case kFloat8Oid: {
                if (p.kind == Param::Kind::Bytes) return refuse("is not a number");
                double d = p.d;
                if (p.kind == Param::Kind::Int && !ExactDouble(p.i, d))
                    return refuse("has no exact double precision value");
                if (type == kFloat8Oid) {
                    std::uint64_t bits;
                    std::memcpy(&bits, &d, sizeof bits);
                    WriteBig<std::uint64_t>(p.buf, bits);
                    s->lengths[k] = 8;
                } else {
                    const float f = static_cast<float>(d);
                    if (static_cast<double>(f) != d && !std::isnan(d))
                        return refuse("has no exact real value");
                    std::uint32_t bits;
                    std::memcpy(&bits, &f, sizeof bits);
                    WriteBig<std::uint32_t>(p.buf, bits);
                    s->lengths[k] = 4;
                }
                s->values[k] = p.buf;
                break;
            }
            case kByteaOid:
                if (p.kind != Param::Kind::Bytes) return refuse("is a number, not bytes");
                s->values[k] = p.bytes.data();
                s->lengths[k] = static_cast<int>(p.bytes.size());
                break;
            default:  // the text types: bytes as they are, numbers as their digits
                if (p.kind == Param::Kind::Bytes) {
                    s->values[k] = p.bytes.data();
                    s->lengths[k] = static_cast<int>(p.bytes.size());
                } else {
                    const auto res = p.kind == Param::Kind::Int
                                         ? std::to_chars(p.buf, p.buf + sizeof p.buf, p.i)
                                         : std::to_chars(p.buf, p.buf + sizeof p.buf, p.d);
                    s->values[k] = p.buf;
                    s->lengths[k] = static_cast<int>(res.ptr - p.buf);
                }
                break;
        }
    }
    return true;
}

Param* BindSlot(PgStatement* s, int i) {
    if (i < 1 || i > static_cast<int>(s->params.size())) {
        if (!s->stray) {
            s->stray = true;
            s->strayIndex = i;
        }
        return nullptr;
    }
    return &s->params[static_cast<std::size_t>(i - 1)];
}

bool HasRow(const PgStatement* s) { return s->result && !s->done && s->row >= 0 && s->row < s->rows; }

// The value of col in the current row; nullptr when there is no row, the column
// does not exist (a failure passed on) or the value is NULL.
const char* Value(const PgStatement* s, int col) {
    if (!HasRow(s)) return nullptr;
    if (col < 0 || col >= s->cols) {
        s->owner->FailWith(Fault::Error, "column " + std::to_string(col) +
                                             " read from a statement of " + std::to_string(s->cols) +
                                             " columns");
        return nullptr;
    }
    if (PQgetisnull(s->result, s->row, col)) return nullptr;
    return PQgetvalue(s->result, s->row, col);
}

void WrongType(const PgStatement* s, int col, const char* wanted) {
    s->owner->FailWith(Fault::Error, "column " + std::to_string(col) + " (" +
                                         TypeText(s->colTypes[static_cast<std::size_t>(col)]) +
                                         ") read as " + wanted);
}

}  // namespace

// ---- statements ----

void PgFree(PgStatement* s) {
    if (!s) return;
    PQclear(s->result);
    s->pg->freed.push_back(std::move(s->name));
    delete s;
}

void PgReset(PgStatement* s) {
    PQclear(s->result);
    s->result = nullptr;
    s->executed = false;
    s->failed = false;
    s->done = false;
    s->row = -1;
    s->rows = 0;
}

void PgBindInt(PgStatement* s, int i, std::int64_t v) {
    if (Param* p = BindSlot(s, i)) {
        p->kind = Param::Kind::Int;
        p->i = v;
    }
}

void PgBindDouble(PgStatement* s, int i, double v) {
    if (Param* p = BindSlot(s, i)) {
        p->kind = Param::Kind::Double;
        p->d = v;
    }
}

void PgBindNull(PgStatement* s, int i) {
    if (Param* p = BindSlot(s, i)) p->kind = Param::Kind::Null;
}

void PgBindBytes(PgStatement* s, int i, const void* data, std::size_t n) {
    if (Param* p = BindSlot(s, i)) {
        // No data at all binds NULL, as SQLite's bind_text/bind_blob do.
        if (!data) {
            p->kind = Param::Kind::Null;
            return;
        }
        p->kind = Param::Kind::Bytes;
        p->bytes.assign(static_cast<const char*>(data), n);
    }
}

int PgStep(PgStatement* s) {
    if (s->failed) return kFailed;
    if (!s->executed) {
        s->executed = true;
        if (s->stray) {
            const int stray = s->strayIndex;
            s->stray = false;
            Fail(s, Fault::Error,
                 "a value was bound to parameter ?" + std::to_string(stray) + " of a statement of " +
                     std::to_string(s->params.size()) + " parameters");
            return kFailed;
        }
        std::string why;
        if (!EncodeParams(s, why)) {
            Fail(s, Fault::Error, why);
            return kFailed;
        }
        PGresult* r = s->pg->Request([s](PGconn* c) {
            return PQsendQueryPrepared(c, s->name.c_str(), static_cast<int>(s->params.size()),
                                       s->values.data(), s->lengths.data(), s->formats.data(),
                                       kBinary);
        });
        if (!r || (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK &&
                   PQresultStatus(r) != PGRES_EMPTY_QUERY)) {
            const Fault fault = FaultOf(r);
            const std::string message = s->pg->Message(r);
            PQclear(r);
            Fail(s, fault, message);
            return kFailed;
        }
        s->result = r;
        s->rows = PQntuples(r);
        s->cols = PQnfields(r);
        s->row = -1;
        s->colTypes.resize(static_cast<std::size_t>(s->cols));
        for (int k = 0; k < s->cols; ++k) s->colTypes[static_cast<std::size_t>(k)] = PQftype(r, k);
        s->numberText.resize(static_cast<std::size_t>(s->cols));
    }
    if (s->done) return kDone;
    if (++s->row < s->rows) return kRow;
    // Every row read. The rows stay until the reset: a caller may move back to
    // one of them (PgMoveTo).
    s->done = true;
    s->row = s->rows;
    return kDone;
}

int PgRowIndex(const PgStatement* s) {
    return s->row;
}

void PgMoveTo(PgStatement* s, int row) {
    if (!s->result || s->failed || row < 0 || row >= s->rows) return;
    s->row = row;
    s->done = false;
}

bool PgIsNull(const PgStatement* s, int col) {
    if (!HasRow(s) || col < 0 || col >= s->cols) return true;
    return PQgetisnull(s->result, s->row, col);
}

std::int64_t PgInt(const PgStatement* s, int col) {
    const char* v = Value(s, col);
    if (!v) return 0;
    switch (s->colTypes[static_cast<std::size_t>(col)]) {
        case kInt8Oid: return static_cast<std::int64_t>(ReadBig<std::uint64_t>(v));
        case kInt4Oid: return static_cast<std::int32_t>(ReadBig<std::uint32_t>(v));
        case kInt2Oid: return static_cast<std::int16_t>(ReadBig<std::uint16_t>(v));
        case kBoolOid: return v[0] ? 1 : 0;
        case kFloat8Oid: return TruncateToInt64(ReadFloat8(v));
        case kFloat4Oid: return TruncateToInt64(ReadFloat4(v));
        default: WrongType(s, col, "an integer"); return 0;
    }
}

double PgDouble(const PgStatement* s, int col) {
    const char* v = Value(s, col);
    if (!v) return 0.0;
    switch (s->colTypes[static_cast<std::size_t>(col)]) {
        case kFloat8Oid: return ReadFloat8(v);
        case kFloat4Oid: return ReadFloat4(v);
        case kInt8Oid: return static_cast<double>(static_cast<std::int64_t>(ReadBig<std::uint64_t>(v)));
        case kInt4Oid: return static_cast<std::int32_t>(ReadBig<std::uint32_t>(v));
        case kInt2Oid: return static_cast<std::int16_t>(ReadBig<std::uint16_t>(v));
        case kBoolOid: return v[0] ? 1.0 : 0.0;
        default: WrongType(s, col, "a number"); return 0.0;
    }
}

std::string_view PgBytes(const PgStatement* s, int col) {
    const char* v = Value(s, col);
    if (!v) return {"", 0};
    const Oid type = s->colTypes[static_cast<std::size_t>(col)];
    if (type == kByteaOid || IsTextType(type))
        return {v, static_cast<std::size_t>(PQgetlength(s->result, s->row, col))};
    // A number read as text: its digits, as SQLite gives them.
    char* t = s->numberText[static_cast<std::size_t>(col)].data();
    char* end = t + 31;
    std::to_chars_result res{};
    switch (type) {
        case kInt8Oid:
        case kInt4Oid:
        case kInt2Oid:
        case kBoolOid: res = std::to_chars(t, end, PgInt(s, col)); break;
        case kFloat8Oid:
        case kFloat4Oid: res = std::to_chars(t, end, PgDouble(s, col)); break;
        default: WrongType(s, col, "text"); return {"", 0};
    }
    *res.ptr = '\0';
    return {t, static_cast<std::size_t>(res.ptr - t)};
}

// ---- connections ----

PgStatement* PgPrepare(Connection* conn, const char* sql) {
    PgConnection* pg = conn->Pg();
    DeallocateFreed(pg);
    const std::string text = RewriteParameters(sql);
    std::string name = "kovra_s" + std::to_string(++pg->nextStatement);

    Result prepared(pg->Request(
        [&](PGconn* c) { return PQsendPrepare(c, name.c_str(), text.c_str(), 0, nullptr); }));
    if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
        conn->FailWith(FaultOf(prepared.get()), pg->Message(prepared.get()));
        return nullptr;
    }
    Result described(
        pg->Request([&](PGconn* c) { return PQsendDescribePrepared(c, name.c_str()); }));
    if (!described || PQresultStatus(described.get()) != PGRES_COMMAND_OK) {
        pg->freed.push_back(std::move(name));
        conn->FailWith(FaultOf(described.get()), pg->Message(described.get()));
        return nullptr;
    }
    const int nParams = PQnparams(described.get());
    std::vector<Oid> types(static_cast<std::size_t>(nParams));
    for (int k = 0; k < nParams; ++k) {
        types[static_cast<std::size_t>(k)] = PQparamtype(described.get(), k);
        if (!IsBindable(types[static_cast<std::size_t>(k)])) {
            pg->freed.push_back(std::move(name));
            conn->FailWith(Fault::Error,
                           ParamLabel(k + 1, types[static_cast<std::size_t>(k)]) +
                               " is of a type the store does not bind (bigint, integer, smallint, "
                               "boolean, double precision, real, bytea, text, character varying); "
                               "cast it, e.g. ?" +
                               std::to_string(k + 1) + "::bigint");
            return nullptr;
        }
    }

    auto* s = new PgStatement;
    s->owner = conn;
    s->pg = pg;
    s->name = std::move(name);
    s->paramTypes = std::move(types);
    s->params.resize(static_cast<std::size_t>(nParams));
    s->values.resize(static_cast<std::size_t>(nParams));
    s->lengths.resize(static_cast<std::size_t>(nParams));
    s->formats.resize(static_cast<std::size_t>(nParams));
    return s;
}

bool PgExec(Connection* conn, const char* sql, bool quiet) {
    PgConnection* pg = conn->Pg();
    // Quietly means without the server's warnings too ("there is no
    // transaction in progress" when ending what may not be open). The store
    // keeps libpq's own processor otherwise, whose argument is unused.
    PQnoticeProcessor kept = nullptr;
    if (quiet) kept = PQsetNoticeProcessor(pg->conn, [](void*, const char*) {}, nullptr);
    Result r(pg->Request([sql](PGconn* c) { return PQsendQuery(c, sql); }));
    if (quiet) PQsetNoticeProcessor(pg->conn, kept, nullptr);
    if (Succeeded(r.get())) return true;
    if (!quiet) conn->FailWith(FaultOf(r.get()), pg->Message(r.get()));
    return false;
}

bool PgInTransaction(const PgConnection* pg) {
    const PGTransactionStatusType ts = PQtransactionStatus(pg->conn);
    return ts == PQTRANS_INTRANS || ts == PQTRANS_INERROR || ts == PQTRANS_ACTIVE;
}

void PgClose(PgConnection* pg) {
    if (!pg) return;
    PQfinish(pg->conn);
    delete pg;
}

std::uint64_t PgRoundTrips(const PgConnection* pg) { return pg->roundTrips; }

std::uint64_t PgTotalRoundTrips() {
    return g_totalRoundTrips.load(std::memory_order_relaxed);
}

bool PgReadSchema(Connection* conn,
                  std::vector<std::pair<std::string, std::vector<std::string>>>& out) {
    out.clear();
    PgConnection* pg = conn->Pg();
    // Tables, views and their like of the schema the connection reads (its
    // search_path), columns in their order; dropped columns are left out.
    static const char* const kSql =
        "SELECT c.relname, a.attname"
        " FROM pg_catalog.pg_class c"
        " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
        " JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid"
        " WHERE n.nspname = current_schema()"
        "   AND c.relkind IN ('r', 'p', 'v', 'm', 'f')"
        "   AND a.attnum > 0 AND NOT a.attisdropped"
        " ORDER BY c.relname COLLATE \"C\", a.attnum";
    Result r(pg->Request([](PGconn* c) {
        return PQsendQueryParams(c, kSql, 0, nullptr, nullptr, nullptr, nullptr, kTextFormat);
    }));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        conn->FailWith(FaultOf(r.get()), pg->Message(r.get()));
        return false;
    }
    const int rows = PQntuples(r.get());
    for (int k = 0; k < rows; ++k) {
        const char* table = PQgetvalue(r.get(), k, 0);
        if (out.empty() || out.back().first != table) out.emplace_back(table, std::vector<std::string>{});
        out.back().second.emplace_back(PQgetvalue(r.get(), k, 1));
    }
    return true;
}

// ---- opening ----

void SetReplyTimeoutMs(int ms) {
    g_replyTimeoutMs.store(ms > 0 ? ms : kDefaultReplyTimeoutMs, std::memory_order_relaxed);
}

int ReplyTimeoutMs() { return g_replyTimeoutMs.load(std::memory_order_relaxed); }

std::string OneLine(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    bool blank = false;  // a blank is owed before the next character
    for (const char c : message) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ' || c == '\v' || c == '\f') {
            // A run holding a line break or tab is one blank; blanks alone stay as
            // they are (libpq's "FATAL:  " keeps its two).
            if (c == ' ' && !blank) {
                out.push_back(' ');
                continue;
            }
            while (!out.empty() && out.back() == ' ') out.pop_back();
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    std::size_t first = 0;
    while (first < out.size() && out[first] == ' ') ++first;
    return out.substr(first);
}

namespace {

struct OptionsDeleter {
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsDeleter>;

// The parsed options of a connection string, or nullptr with libpq's reason.
Options ParseConninfo(const std::string& conninfo, std::string* why) {
    char* err = nullptr;
    Options options(PQconninfoParse(conninfo.c_str(), &err));
    if (!options && why) *why = err ? OneLine(err) : "out of memory while reading it";
    if (err) PQfreemem(err);
    return options;
}

const char* OptionValue(const PQconninfoOption* options, const char* keyword) {
    for (const PQconninfoOption* o = options; o && o->keyword; ++o)
        if (std::strcmp(o->keyword, keyword) == 0) return o->val;
    return nullptr;
}

bool Set(const char* v) { return v && *v; }

std::string FormatServer(const char* host, const char* port, const char* db, const char* user,
                         const std::string& schema, const char* service) {
    std::string out;
    auto add = [&out](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
    if (Set(host)) add(std::string("host ") + host);
    if (Set(port)) add(std::string("port ") + port);
    if (Set(db)) add(std::string("database \"") + db + "\"");
    if (Set(user)) add(std::string("user \"") + user + "\"");
    if (Set(service)) add(std::string("service \"") + service + "\"");
    if (!schema.empty()) add("schema \"" + schema + "\"");
    return out;
}

std::string DescribeConnected(const PGconn* c, const std::string& schema) {
    return FormatServer(PQhost(c), PQport(c), PQdb(c), PQuser(c), schema, nullptr);
}

}  // namespace

std::string ConninfoSecret(const std::string& conninfo) {
    Options options = ParseConninfo(conninfo, nullptr);
    // The option table libpq parses into marks each secret with the display
    // character "*" (to be hidden in a form): the password and the key file's
    // password today, whatever a later libpq adds.
    for (const PQconninfoOption* o = options.get(); o && o->keyword; ++o)
        if (o->dispchar && std::strchr(o->dispchar, '*') && Set(o->val)) return o->keyword;
    return {};
}

bool ConninfoHasPassword(const std::string& conninfo) { return !ConninfoSecret(conninfo).empty(); }

std::string ConninfoError(const std::string& conninfo) {
    std::string why;
    ParseConninfo(conninfo, &why);
    return why;
}

std::string DescribeServer(const std::string& conninfo, const std::string& schema) {
    Options options = ParseConninfo(conninfo, nullptr);
    if (!options) return FormatServer(nullptr, nullptr, nullptr, nullptr, schema, nullptr);
    const char* host = OptionValue(options.get(), "host");
    if (!Set(host)) host = OptionValue(options.get(), "hostaddr");
    const char* port = OptionValue(options.get(), "port");
    const char* db = OptionValue(options.get(), "dbname");
    const char* user = OptionValue(options.get(), "user");
    const char* service = OptionValue(options.get(), "service");
    // Without a service, what the string leaves out is libpq's default
    // (environment, then built in); a service file's values are not read here.
    Options defaults;
    if (!Set(service)) defaults.reset(PQconndefaults());
    auto or_default = [&](const char* v, const char* keyword) {
        return Set(v) || !defaults ? v : OptionValue(defaults.get(), keyword);
    };
    user = or_default(user, "user");
    db = or_default(db, "dbname");
    if (!Set(db) && !Set(service)) db = user;  // libpq's own rule
    return FormatServer(or_default(host, "host"), or_default(port, "port"), db, user, schema,
                        service);
}

namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The open code of a connection that did not come up. libpq gives no error code
// for it; the server's and libpq's messages tell which step failed.
std::int32_t ConnectFailureCode(PGconn* c, const std::string& message) {
    // A missing database (SQLSTATE 3D000): FATAL:  database "x" does not exist.
    if (Contains(message, "database \"") && Contains(message, "\" does not exist"))
        return KOVRA_ERR_NO_SERVER_DATABASE;
    // A value of the string that libpq checks before connecting.
    static const char* const kInvalid[] = {
        "invalid ", "could not match ", "when SSL support is not compiled in",
    };
    for (const char* part : kInvalid)
        if (message.rfind(part, 0) == 0 || Contains(message, part)) return KOVRA_ERR_BAD_CONNINFO;
    // The TLS mode asked for and what the server does.
    static const char* const kTls[] = {
        "does not support SSL", "SSL was required", "SSL error", "SSL SYSCALL error",
        "certificate", "SSL connection has been closed unexpectedly",
    };
    for (const char* part : kTls)
        if (Contains(message, part)) return KOVRA_ERR_TLS_REFUSED;
    if (PQconnectionNeedsPassword(c)) return KOVRA_ERR_LOGIN;
    static const char* const kLogin[] = {
        "password authentication failed", "authentication failed", "no pg_hba.conf entry",
        "pg_hba.conf rejects", "no password supplied", "is not permitted to log in",
        "permission denied for database", "role \"",  // role "x" does not exist
    };
    for (const char* part : kLogin)
        if (Contains(message, part)) return KOVRA_ERR_LOGIN;
    static const char* const kUnreachable[] = {
        "Is the server running", "could not connect to server", "Connection refused",
        "No such file or directory", "could not translate host name", "timeout expired",
        "Network is unreachable", "No route to host", "Connection timed out",
        "server closed the connection unexpectedly", "could not send startup packet",
    };
    for (const char* part : kUnreachable)
        if (Contains(message, part)) return KOVRA_ERR_SERVER_UNREACHABLE;
    return KOVRA_ERR_CANNOT_OPEN;
}

// The open code of a request of the open that failed with r.
std::int32_t OpenRequestCode(const PgConnection* pg, const PGresult* r) {
    if (!r) return pg->dead ? KOVRA_ERR_SERVER_TIMEOUT : KOVRA_ERR_CANNOT_OPEN;
    const std::string state = SqlState(r);
    if (state == "57014") return KOVRA_ERR_SERVER_TIMEOUT;  // statement timeout
    if (state == "42501") return KOVRA_ERR_SCHEMA_DENIED;   // insufficient privilege
    return KOVRA_ERR_CANNOT_OPEN;
}

PGresult* QueryText(PgConnection* pg, const char* sql, int n, const char* const* values) {
    return pg->Request([&](PGconn* c) {
        return PQsendQueryParams(c, sql, n, nullptr, values, nullptr, nullptr, kTextFormat);
    });
}

bool ReadInt64(const char* text, std::int64_t& out) {
    const char* end = text + std::strlen(text);
    const auto res = std::from_chars(text, end, out);
    return res.ec == std::errc() && res.ptr == end;
}

// The seconds of a connect_timeout value as libpq takes them: 0 or less waits
// without a limit, 1 is taken as 2. False when libpq would refuse the value.
bool ConnectTimeoutSeconds(const char* value, int& seconds) {
    std::string v = value;
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.pop_back();
    std::size_t first = 0;
    while (first < v.size() && std::isspace(static_cast<unsigned char>(v[first]))) ++first;
    const char* b = v.c_str() + first;
    const char* e = v.c_str() + v.size();
    if (b < e && *b == '+') ++b;
    const auto res = std::from_chars(b, e, seconds);
    if (res.ec != std::errc() || res.ptr != e || b == e) return false;
    if (seconds == 1) seconds = 2;
    return true;
}

// Connects in libpq's non-blocking way, waiting at most the connect timeout
// (the string's, else kDefaultConnectTimeoutS) for the whole connect; a
// listener that accepts and never answers ends there. nullptr with the code and
// message otherwise; description names the connection.
PGconn* ConnectBounded(const std::string& conninfo, std::int32_t& code, std::string& message,
                       std::string& description) {
    description = DescribeServer(conninfo, kDefaultServerSchema);
    if (const std::string secret = ConninfoSecret(conninfo); !secret.empty()) {
        code = KOVRA_ERR_PASSWORD_IN_INI;
        message = "the connection string gives a value to \"" + secret +
                  "\", which libpq keeps secret; put it in the password file (~/.pgpass or "
                  "PGPASSFILE) or a service file instead";
        return nullptr;
    }
    std::string why;
    Options options = ParseConninfo(conninfo, &why);
    if (!options) {
        code = KOVRA_ERR_BAD_CONNINFO;
        message = "the connection string is not valid: " + why;
        return nullptr;
    }
    std::vector<const char*> keywords, values;
    int seconds = kDefaultConnectTimeoutS;
    bool timeoutGiven = false;
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
        if (!o->val) continue;
        if (std::strcmp(o->keyword, "connect_timeout") == 0) {
            timeoutGiven = true;
            if (!ConnectTimeoutSeconds(o->val, seconds)) seconds = kDefaultConnectTimeoutS;
        }
        keywords.push_back(o->keyword);
        values.push_back(o->val);
    }
    const std::string defaultTimeout = std::to_string(kDefaultConnectTimeoutS);
    if (!timeoutGiven) {
        keywords.push_back("connect_timeout");
        values.push_back(defaultTimeout.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);

    PGconn* c = PQconnectStartParams(keywords.data(), values.data(), 0);
    if (!c) {
        code = KOVRA_ERR_CANNOT_OPEN;
        message = "out of memory while connecting";
        return nullptr;
    }
    const bool forever = seconds <= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(forever ? 0 : seconds);
    PostgresPollingStatusType st =
        PQstatus(c) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    while (st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED) {
        const short events = st == PGRES_POLLING_READING ? POLLIN : POLLOUT;
        if (WaitSocket(PQsocket(c), events, deadline, forever) == 0) {
            if (PQhost(c)) description = DescribeConnected(c, kDefaultServerSchema);
            PQfinish(c);
            code = KOVRA_ERR_SERVER_UNREACHABLE;
            message = "the server did not complete the connection within " +
                      std::to_string(seconds) + " s (connect_timeout): timeout expired";
            return nullptr;
        }
        st = PQconnectPoll(c);
    }
    if (PQhost(c)) description = DescribeConnected(c, kDefaultServerSchema);
    if (st == PGRES_POLLING_FAILED || PQstatus(c) != CONNECTION_OK) {
        message = ServerMessage(nullptr, c);
        code = ConnectFailureCode(c, message);
        PQfinish(c);
        return nullptr;
    }
    code = KOVRA_OK;
    return c;
}

// The description with the project's schema in place of the default one.
std::string WithSchema(const std::string& description, const std::string& schema) {
    const std::string tail = std::string("schema \"") + kDefaultServerSchema + "\"";
    return description.substr(0, description.size() - tail.size()) + "schema \"" + schema + "\"";
}

}  // namespace

PGconn* PgConnect(const std::string& conninfo, std::int32_t& code, std::string& message) {
    std::string description;
    return ConnectBounded(conninfo, code, message, description);
}

PgOpenResult PgOpen(const std::string& conninfo, const std::string& schemaName, int lockTimeoutMs) {
    PgOpenResult out;
    const std::string schema = schemaName.empty() ? kDefaultServerSchema : schemaName;
    auto failed = [&out](std::int32_t code, std::string message) {
        out.code = code;
        out.message = std::move(message);
        if (out.conn) PgClose(out.conn);
        out.conn = nullptr;
        return out;
    };
    std::int32_t code = KOVRA_OK;
    std::string message, description;
    PGconn* c = ConnectBounded(conninfo, code, message, description);
    out.description = WithSchema(description, schema);
    if (!c) return failed(code, message);
    // Requests wait on the socket themselves (Request), so sending never blocks.
    PQsetnonblocking(c, 1);
    out.conn = new PgConnection;
    out.conn->conn = c;
    PgConnection* pg = out.conn;

    {
        const char* values[] = {schema.c_str()};
        Result r(QueryText(pg,
                           "SELECT pg_catalog.has_schema_privilege(oid, 'USAGE'), current_user"
                           " FROM pg_catalog.pg_namespace WHERE nspname = $1",
                           1, values));
        if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            return failed(OpenRequestCode(pg, r.get()), pg->Message(r.get()));
        if (PQntuples(r.get()) == 0)
            return failed(KOVRA_ERR_NO_SCHEMA,
                          "the database has no schema \"" + schema + "\"");
        // Without USAGE the schema's tables are not even found (the search path
        // passes over it), which would read as a schema holding no project.
        if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") != 0)
            return failed(KOVRA_ERR_SCHEMA_DENIED, std::string("the login \"") +
                                                       PQgetvalue(r.get(), 0, 1) +
                                                       "\" has no USAGE privilege on schema \"" +
                                                       schema + "\"");
    }
    {
        char* quoted = PQescapeIdentifier(c, schema.c_str(), schema.size());
        if (!quoted) return failed(KOVRA_ERR_CANNOT_OPEN, ServerMessage(nullptr, c));
        const std::string searchPath = quoted;
        PQfreemem(quoted);
        // lock_timeout 0 is the server's "no limit".
        const std::string lockTimeout = std::to_string(std::max(0, lockTimeoutMs));
        const char* values[] = {searchPath.c_str(), lockTimeout.c_str()};
        Result r(QueryText(pg,
                           "SELECT pg_catalog.set_config('client_min_messages', 'warning', false),"
                           " pg_catalog.set_config('search_path', $1, false),"
                           " pg_catalog.set_config('lock_timeout', $2, false)",
                           2, values));
        if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            return failed(OpenRequestCode(pg, r.get()), pg->Message(r.get()));
    }
    {
        Result r(QueryText(pg, "SELECT application_id::bigint, user_version::bigint FROM db_identity",
                           0, nullptr));
        const std::string where = "schema \"" + schema + "\"";
        if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            const std::string state = SqlState(r.get());
            const std::string text = pg->Message(r.get());
            // No identity table, or one without the identity's columns.
            if (state == "42P01" || state == "42703" || state == "42846" || state == "22P02")
                return failed(KOVRA_ERR_NOT_KOVRA, where + " holds no project database: " + text);
            return failed(OpenRequestCode(pg, r.get()), text);
        }
        if (PQntuples(r.get()) != 1)
            return failed(KOVRA_ERR_NOT_KOVRA,
                          where + " holds no project database: its " + kIdentityTable + " has " +
                              std::to_string(PQntuples(r.get())) + " rows, not one");
        std::int64_t applicationId = 0;
        std::int64_t userVersion = 0;
        if (PQgetisnull(r.get(), 0, 0) || !ReadInt64(PQgetvalue(r.get(), 0, 0), applicationId) ||
            applicationId != detail::kApplicationId)
            return failed(KOVRA_ERR_NOT_KOVRA,
                          where + " holds no project database: its application id is " +
                              (PQgetisnull(r.get(), 0, 0) ? std::string("NULL")
                                                          : PQgetvalue(r.get(), 0, 0)));
        const std::int32_t program = detail::ProgramSchemaVersion();
        if (PQgetisnull(r.get(), 0, 1) || !ReadInt64(PQgetvalue(r.get(), 0, 1), userVersion))
            return failed(KOVRA_ERR_SCHEMA_VERSION,
                          where + " holds a project database of schema version " +
                              (PQgetisnull(r.get(), 0, 1) ? std::string("NULL")
                                                          : PQgetvalue(r.get(), 0, 1)) +
                              "; this library reads versions 1 to " + std::to_string(program));
        if (const std::int32_t judged =
                detail::JudgeSchemaVersion(userVersion, program, out.detail);
            judged != KOVRA_OK) {
            const std::string versions = out.detail;
            failed(judged, where + " holds a project database of schema version " +
                               std::to_string(userVersion) + "; this library reads versions 1 to " +
                               std::to_string(program));
            out.detail = versions;
            return out;
        }
        out.schemaVersion = userVersion;
    }
    return out;
}

bool PgGaveUp(const PgConnection* pg) { return pg && pg->dead; }

}  // namespace kovra::store
