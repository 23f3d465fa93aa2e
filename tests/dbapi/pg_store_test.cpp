// The PostgreSQL store of the storage layer against the test server: statements
// prepared with ?N parameters, values bound and sent as their parameter's type
// (or refused when the type cannot hold them), columns read from binary results,
// failures passed to the error sink with the server's message and kind, the
// round-trip count, and opening a server project with each of its codes.
//
// Each test works in a schema of its own (a project schema with its identity
// row), made through a libpq session of the test and dropped at its end.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <mutex>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kovradb.h"
#include "kovradb_internal.h"
#include "pg_store.h"
#include "pg_test_server.h"

namespace fs = std::filesystem;
using namespace kovra;
using namespace kovra::store;

namespace {

constexpr const char* kLoginRole = "rovaz_login";
constexpr const char* kLoginPassword = "rovaz-test-login";

struct Failure {
    Fault fault;
    std::string message;
};

// An error sink keeping every failure it is told.
struct Failures {
    std::vector<Failure> list;
    static void Take(void* self, Fault fault, const std::string& message) {
        static_cast<Failures*>(self)->list.push_back({fault, message});
    }
    std::string Last() const { return list.empty() ? "(none)" : list.back().message; }
};

// A libpq session of the test's own: setup SQL, and another program's locks.
class Session {
  public:
    explicit Session(const std::string& conninfo) : c_(PQconnectdb(conninfo.c_str())) {
        if (PQstatus(c_) != CONNECTION_OK)
            ADD_FAILURE() << "test session: " << PQerrorMessage(c_);
        else
            Run("SET client_min_messages = warning");
    }
    ~Session() { PQfinish(c_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Ok() const { return PQstatus(c_) == CONNECTION_OK; }
    PGconn* Raw() const { return c_; }

    // Runs SQL without parameters; a failure fails the test.
    void Run(const std::string& sql) {
        PGresult* r = PQexec(c_, sql.c_str());
        const ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
            ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
        PQclear(r);
    }
    // The first value of a query with text parameters, "" when there is none.
    std::string Value(const std::string& sql, const std::vector<std::string>& params = {}) {
        std::vector<const char*> values;
        for (const std::string& p : params) values.push_back(p.c_str());
        PGresult* r = PQexecParams(c_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, 0);
        std::string out;
        if (PQresultStatus(r) != PGRES_TUPLES_OK)
            ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
        else if (PQntuples(r) > 0)
            out = PQgetvalue(r, 0, 0);
        PQclear(r);
        return out;
    }
    std::string Quote(const std::string& identifier) {
        char* q = PQescapeIdentifier(c_, identifier.c_str(), identifier.size());
        std::string out = q ? q : "";
        PQfreemem(q);
        return out;
    }

  private:
    PGconn* c_;
};

// A TCP listener on 127.0.0.1, on a port of its own. Silent, it accepts and
// never answers (a server that hangs); forwarding, it passes each connection on
// to the test server's Unix socket, so that the server is reached over TCP and
// answers a TLS request as a server without TLS does.
class Listener {
  public:
    explicit Listener(std::string forwardTo = {}) : forward_(std::move(forwardTo)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            ADD_FAILURE() << "cannot listen on 127.0.0.1: " << std::strerror(errno);
            return;
        }
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~Listener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (std::thread& t : pumps_) t.join();
        DropClients();
        if (fd_ >= 0) ::close(fd_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int Port() const { return port_; }
    int Accepted() const { return accepted_.load(); }
    // Closes the connections a silent listener holds: whatever waits on them ends.
    void DropClients() {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int c : clients_) ::close(c);
        clients_.clear();
    }

  private:
    void Run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            ++accepted_;
            if (forward_.empty()) {
                std::lock_guard<std::mutex> lock(mutex_);
                clients_.push_back(c);
            } else {
                pumps_.emplace_back([this, c] { Pump(c); });
            }
        }
    }
    void Pump(int c) {
        const int u = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, forward_.c_str(), sizeof a.sun_path - 1);
        if (u >= 0 && ::connect(u, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            char buf[8192];
            bool open = true;
            while (open && !stop_) {
                pollfd p[2] = {{c, POLLIN, 0}, {u, POLLIN, 0}};
                if (::poll(p, 2, 50) <= 0) continue;
                for (int k = 0; k < 2 && open; ++k) {
                    if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    const ssize_t n = ::read(p[k].fd, buf, sizeof buf);
                    if (n <= 0 || ::write(p[1 - k].fd, buf, static_cast<std::size_t>(n)) != n)
                        open = false;
                }
            }
        }
        if (u >= 0) ::close(u);
        ::close(c);
    }

    std::string forward_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
    std::vector<std::thread> pumps_;
    std::mutex mutex_;
    std::vector<int> clients_;
};

// The value of a keyword of a connection string ("" when it has none).
std::string ConninfoValue(const std::string& conninfo, const char* keyword) {
    char* err = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &err);
    if (err) PQfreemem(err);
    std::string out;
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (std::strcmp(o->keyword, keyword) == 0 && o->val) out = o->val;
    PQconninfoFree(options);
    return out;
}

// The test server's Unix socket.
std::string ServerSocket(const std::string& conninfo) {
    const std::string port = ConninfoValue(conninfo, "port");
    return ConninfoValue(conninfo, "host") + "/.s.PGSQL." + (port.empty() ? "5432" : port);
}

// Sets the store's reply timeout for one test.
class ReplyTimeout {
  public:
    explicit ReplyTimeout(int ms) { SetReplyTimeoutMs(ms); }
    ~ReplyTimeout() { SetReplyTimeoutMs(0); }
    ReplyTimeout(const ReplyTimeout&) = delete;
    ReplyTimeout& operator=(const ReplyTimeout&) = delete;
};

// A server process stopped with SIGSTOP while this lives; it always goes on again.
class Stopped {
  public:
    explicit Stopped(pid_t pid) : pid_(pid) { EXPECT_EQ(::kill(pid_, SIGSTOP), 0) << std::strerror(errno); }
    ~Stopped() { ::kill(pid_, SIGCONT); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;

  private:
    pid_t pid_;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A value bound to a statement parameter.
struct Bound {
    enum Kind { Int, Double, Bytes, NoData, Null } kind;
    std::int64_t i = 0;
    double d = 0;
    std::string b;
};
Bound I(std::int64_t v) { return {Bound::Int, v, 0, {}}; }
Bound D(double v) { return {Bound::Double, 0, v, {}}; }
Bound B(std::string v) { return {Bound::Bytes, 0, 0, std::move(v)}; }
Bound Null() { return {Bound::Null, 0, 0, {}}; }
Bound NoData() { return {Bound::NoData, 0, 0, {}}; }

void Bind(Statement& s, int index, const Bound& v) {
    switch (v.kind) {
        case Bound::Int: s.BindInt64(index, v.i); break;
        case Bound::Double: s.BindDouble(index, v.d); break;
        case Bound::Bytes: s.BindText(index, v.b); break;
        case Bound::NoData: s.BindBlob(index, nullptr, 0); break;
        case Bound::Null: s.BindNull(index); break;
    }
}

std::string Show(const Bound& v) {
    switch (v.kind) {
        case Bound::Int: return std::to_string(v.i);
        case Bound::Double: return std::to_string(v.d);
        case Bound::Bytes: return "'" + v.b + "'";
        default: return "NULL";
    }
}

// A text column's bytes as a string, checking the NUL after them.
std::string TextOf(const Statement& s, int col) {
    const std::string_view t = s.Text(col);
    EXPECT_NE(t.data(), nullptr);
    if (t.data()) {
        EXPECT_EQ(t.data()[t.size()], '\0') << "column " << col << " not NUL-terminated";
    }
    return std::string(t);
}

class PgStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        conninfo_ = rovaz_test::ServerConninfo();
        ASSERT_FALSE(conninfo_.empty());
        admin_ = std::make_unique<Session>(conninfo_);
        ASSERT_TRUE(admin_->Ok());
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        schema_ = ("t" + std::to_string(::getpid()) + "_" + info->name()).substr(0, 60);
        MakeSchema(schema_, detail::kApplicationId, detail::kSchemaVersion);
        conn_ = Open(schema_, failures_);
        ASSERT_TRUE(conn_);
    }
    void TearDown() override {
        conn_.reset();
        if (admin_ && admin_->Ok())
            for (const std::string& s : schemas_) admin_->Run("DROP SCHEMA IF EXISTS " + Q(s) + " CASCADE");
    }

    std::string Q(const std::string& identifier) { return admin_->Quote(identifier); }
    // The test's schema, qualified name of one of its tables.
    std::string T(const std::string& table) { return Q(schema_) + "." + Q(table); }

    // A schema of the test (dropped at its end, and first if an earlier run left
    // it), with the identity table when identity is given.
    void MakeSchema(const std::string& name, std::optional<std::int64_t> applicationId,
                    std::optional<std::int64_t> userVersion, bool identityRow = true) {
        schemas_.push_back(name);
        admin_->Run("DROP SCHEMA IF EXISTS " + Q(name) + " CASCADE");
        admin_->Run("CREATE SCHEMA " + Q(name));
        if (!applicationId) return;
        admin_->Run("CREATE TABLE " + Q(name) +
                    ".db_identity (application_id bigint, user_version bigint)");
        if (identityRow)
            admin_->Run("INSERT INTO " + Q(name) + ".db_identity VALUES (" +
                        std::to_string(*applicationId) + ", " + std::to_string(*userVersion) + ")");
    }

    std::unique_ptr<Connection> Open(const std::string& schema, Failures& sink,
                                     int lockTimeoutMs = 5000, std::string conninfo = {}) {
        const PgOpenResult r = PgOpen(conninfo.empty() ? conninfo_ : conninfo, schema, lockTimeoutMs);
        EXPECT_EQ(r.code, KOVRA_OK) << r.message;
        if (!r.conn) return nullptr;
        auto c = std::make_unique<Connection>(r.conn);
        c->SetErrorSink(&Failures::Take, &sink);
        return c;
    }

    std::unique_ptr<Statement> Prepare(const std::string& sql) {
        auto s = conn_->Prepare(sql.c_str());
        EXPECT_TRUE(s) << sql << ": " << failures_.Last();
        return s;
    }

    std::string conninfo_;
    std::unique_ptr<Session> admin_;
    std::string schema_;
    std::vector<std::string> schemas_;
    Failures failures_;
    std::unique_ptr<Connection> conn_;
};

// ---- binding and reading ----

// One value bound to a parameter of a type and read back as each kind of column.
struct ValueCase {
    const char* type;
    Bound bound;
    std::int64_t asInt;
    double asDouble;
    std::string asText;
};

TEST_F(PgStoreTest, EachTypeTakesItsValuesAndReadsThemBack) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::int64_t i64min = std::numeric_limits<std::int64_t>::min();
    const std::int64_t i64max = std::numeric_limits<std::int64_t>::max();
    const std::vector<ValueCase> cases = {
        {"int2", I(-32768), -32768, -32768.0, "-32768"},
        {"int2", I(32767), 32767, 32767.0, "32767"},
        {"int4", I(-2147483648LL), -2147483648LL, -2147483648.0, "-2147483648"},
        {"int4", D(-7.0), -7, -7.0, "-7"},
        {"int8", I(i64min), i64min, -9223372036854775808.0, "-9223372036854775808"},
        {"int8", I(i64max), i64max, 9223372036854775807.0, "9223372036854775807"},
        {"int8", D(9007199254740992.0), 9007199254740992LL, 9007199254740992.0, "9007199254740992"},
        {"float8", D(0.1), 0, 0.1, "0.1"},
        {"float8", D(-2.75), -2, -2.75, "-2.75"},
        {"float8", D(2.75), 2, 2.75, "2.75"},
        {"float8", I(9007199254740992LL), 9007199254740992LL, 9007199254740992.0, "9007199254740992"},
        {"float8", D(1e300), i64max, 1e300, "1e+300"},
        {"float8", D(-inf), i64min, -inf, "-inf"},
        {"float4", D(0.5), 0, 0.5, "0.5"},
        {"float4", D(-3.25), -3, -3.25, "-3.25"},
        {"float4", I(16777216), 16777216, 16777216.0, "16777216"},
        {"bool", I(1), 1, 1.0, "1"},
        {"bool", D(0.0), 0, 0.0, "0"},
        {"bytea", B("abc"), 0, 0, "abc"},
        {"text", B("Zo\xc3\xab"), 0, 0, "Zo\xc3\xab"},
        {"text", I(-42), 0, 0, "-42"},
        {"text", D(0.1), 0, 0, "0.1"},
        {"varchar", B("xyz"), 0, 0, "xyz"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " <- " + Show(c.bound));
        auto s = Prepare(std::string("SELECT ?1::") + c.type);
        ASSERT_TRUE(s);
        Bind(*s, 1, c.bound);
        ASSERT_EQ(s->Step(), kRow) << failures_.Last();
        EXPECT_FALSE(s->IsNull(0));
        const bool number = std::string(c.type) != "bytea" && std::string(c.type) != "text" &&
                            std::string(c.type) != "varchar";
        if (number) {
            EXPECT_EQ(s->Int64(0), c.asInt);
            EXPECT_EQ(s->Int(0), static_cast<std::int32_t>(c.asInt));
            EXPECT_EQ(s->Double(0), c.asDouble);
        }
        EXPECT_EQ(TextOf(*s, 0), c.asText);
        EXPECT_EQ(s->Step(), kDone);
        EXPECT_EQ(s->Step(), kDone) << "a statement that is done stays done until reset";
        EXPECT_TRUE(failures_.list.empty()) << failures_.Last();

        // NULL of the same type, bound as NULL or as bytes without data.
        for (const Bound& null : {Null(), NoData()}) {
            s->Reset();
            Bind(*s, 1, null);
            ASSERT_EQ(s->Step(), kRow) << failures_.Last();
            EXPECT_TRUE(s->IsNull(0));
            EXPECT_EQ(s->Int64(0), 0);
            EXPECT_EQ(s->Double(0), 0.0);
            EXPECT_EQ(TextOf(*s, 0), "");
            EXPECT_TRUE(failures_.list.empty()) << failures_.Last();
        }
    }
}

TEST_F(PgStoreTest, RowsOfATableKeepEveryTypeAndBindingsStayUntilBoundAgain) {
    admin_->Run("CREATE TABLE " + T("all_types") +
                " (i2 int2, i4 int4, i8 int8, f4 float4, f8 float8, b bool, by bytea, t text,"
                " v varchar(20))");
    auto ins = Prepare("INSERT INTO all_types VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    ASSERT_TRUE(ins);
    ins->BindInt(1, -12);
    ins->BindInt(2, 123456);
    ins->BindInt64(3, 1LL << 40);
    ins->BindDouble(4, 1.5);
    ins->BindDouble(5, 45123.75);
    ins->BindInt(6, 1);
    const char blob[] = {'\0', '\xff', 'x'};
    ins->BindBlob(7, blob, sizeof blob);
    ins->BindText(8, "text one");
    ins->BindText(9, "v1");
    ASSERT_EQ(ins->Step(), kDone) << failures_.Last();
    // The second row: only some values bound again, the rest as before.
    ins->Reset();
    ins->BindInt64(3, (1LL << 40) + 1);
    ins->BindNull(5);
    ins->BindText(8, "text two");
    ASSERT_EQ(ins->Step(), kDone) << failures_.Last();

    auto sel = Prepare("SELECT i2, i4, i8, f4, f8, b, by, t, v FROM all_types ORDER BY i8");
    ASSERT_TRUE(sel);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        ASSERT_EQ(sel->Step(), kRow) << failures_.Last();
        EXPECT_EQ(sel->Int(0), -12);
        EXPECT_EQ(sel->Int(1), 123456);
        EXPECT_EQ(sel->Int64(2), (1LL << 40) + row);
        EXPECT_EQ(sel->Double(3), 1.5);
        if (row == 0)
            EXPECT_EQ(sel->Double(4), 45123.75);
        else
            EXPECT_TRUE(sel->IsNull(4));
        EXPECT_EQ(sel->Int(5), 1);
        EXPECT_EQ(std::string(sel->Blob(6)), std::string(blob, sizeof blob));
        EXPECT_EQ(TextOf(*sel, 7), row == 0 ? "text one" : "text two");
        EXPECT_EQ(TextOf(*sel, 8), "v1");
    }
    EXPECT_EQ(sel->Step(), kDone);
    EXPECT_TRUE(failures_.list.empty()) << failures_.Last();
}

TEST_F(PgStoreTest, BytesRoundTripByteForByteThroughBytea) {
    std::string every;
    for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
    std::string big(1 << 20, '\0');
    for (std::size_t k = 0; k < big.size(); ++k) big[k] = static_cast<char>((k * 7919) >> 3);
    const std::vector<std::string> texts = {
        std::string(),                    // empty, not NULL
        std::string(1, '\0'),             // one NUL
        std::string("a\0b\0", 4),         // NULs inside and at the end
        "\xff\xfe\x80",                   // bytes that are not UTF-8
        "\xc3\x28 bad \xed\xa0\x80 \xf8", // broken sequences, a surrogate, an invalid lead byte
        "caf\xe9 (latin-1)",              // another encoding's text
        every,
        big,
    };
    admin_->Run("CREATE TABLE " + T("texts") + " (id int8 PRIMARY KEY, body bytea)");
    auto ins = Prepare("INSERT INTO texts (id, body) VALUES (?1, ?2)");
    ASSERT_TRUE(ins);
    for (std::size_t k = 0; k < texts.size(); ++k) {
        ins->Reset();
        ins->BindInt64(1, static_cast<std::int64_t>(k));
        ins->BindText(2, texts[k]);
        ASSERT_EQ(ins->Step(), kDone) << failures_.Last();
    }
    // A text with no data at all binds NULL, as it does in SQLite.
    ins->Reset();
    ins->BindInt64(1, 100);
    ins->BindText(2, std::string_view());
    ASSERT_EQ(ins->Step(), kDone) << failures_.Last();

    auto sel = Prepare("SELECT body, length(body) FROM texts WHERE id = ?1");
    ASSERT_TRUE(sel);
    for (std::size_t k = 0; k < texts.size(); ++k) {
        SCOPED_TRACE("text " + std::to_string(k));
        sel->Reset();
        sel->BindInt64(1, static_cast<std::int64_t>(k));
        ASSERT_EQ(sel->Step(), kRow) << failures_.Last();
        EXPECT_FALSE(sel->IsNull(0));
        EXPECT_EQ(sel->Int64(1), static_cast<std::int64_t>(texts[k].size()));
        EXPECT_TRUE(TextOf(*sel, 0) == texts[k]) << "bytes changed on the way";
        EXPECT_TRUE(std::string(sel->Blob(0)) == texts[k]);
    }
    sel->Reset();
    sel->BindInt64(1, 100);
    ASSERT_EQ(sel->Step(), kRow) << failures_.Last();
    EXPECT_TRUE(sel->IsNull(0));
    EXPECT_TRUE(failures_.list.empty()) << failures_.Last();

    // The same bytes as a bytea parameter compare equal on the server.
    auto eq = Prepare("SELECT count(*) FROM texts WHERE body = ?1");
    ASSERT_TRUE(eq);
    eq->BindBlob(1, texts[4].data(), texts[4].size());
    ASSERT_EQ(eq->Step(), kRow) << failures_.Last();
    EXPECT_EQ(eq->Int(0), 1);
}

// A value the parameter's type cannot hold exactly is a failure at the step,
// never a changed value; the statement then steps kFailed until reset and works
// again with a good value.
TEST_F(PgStoreTest, ValuesTheParameterCannotHoldFailTheStep) {
    struct Case {
        const char* sql;
        Bound good;       // bound to ?1, read back from column 0 as text
        int badIndex;
        Bound bad;
        const char* why;  // part of the failure's message
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"SELECT ?1::int4", I(5), 1, D(1.5), "parameter ?1 (integer): 1.5 is not a whole number"},
        {"SELECT ?1::int4", I(5), 1, I(2147483648LL), "2147483648 is out of the parameter's range"},
        {"SELECT ?1::int4", I(5), 1, I(-2147483649LL), "-2147483649 is out of the parameter's range"},
        {"SELECT ?1::int2", I(5), 1, I(40000), "parameter ?1 (smallint): 40000 is out of"},
        {"SELECT ?1::int8", I(5), 1, D(9223372036854775808.0), "is not a whole number"},
        {"SELECT ?1::int8", I(5), 1, D(nan), "nan is not a whole number"},
        {"SELECT ?1::int8", I(5), 1, B("12"), "a text of 2 bytes is not a number"},
        {"SELECT ?1::float8", D(0.25), 1, I(9007199254740993LL), "has no exact double precision"},
        {"SELECT ?1::float4", D(0.25), 1, D(0.1), "parameter ?1 (real): 0.1 has no exact real value"},
        {"SELECT ?1::float4", D(0.25), 1, I(16777217), "16777217 has no exact real value"},
        {"SELECT ?1::float4", D(0.25), 1, D(1e39), "has no exact real value"},
        {"SELECT ?1::bool", I(1), 1, I(2), "parameter ?1 (boolean): 2 is neither 0 nor 1"},
        {"SELECT ?1::bytea", B("ok"), 1, I(5), "parameter ?1 (bytea): 5 is a number, not bytes"},
        {"SELECT ?1::float8", D(0.25), 1, B("0.5"), "is not a number"},
        {"SELECT ?1::text", B("ok"), 2, I(1), "parameter ?2 of a statement of 1 parameters"},
        {"SELECT ?1::text", B("ok"), 0, I(1), "parameter ?0 of a statement of 1 parameters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sql) + " ?" + std::to_string(c.badIndex) + " <- " + Show(c.bad));
        failures_.list.clear();
        auto s = Prepare(c.sql);
        ASSERT_TRUE(s);
        Bind(*s, 1, c.good);
        ASSERT_EQ(s->Step(), kRow) << failures_.Last();
        const std::string goodText = TextOf(*s, 0);
        s->Reset();

        Bind(*s, c.badIndex, c.bad);
        EXPECT_EQ(s->Step(), kFailed);
        ASSERT_EQ(failures_.list.size(), 1u);
        EXPECT_EQ(failures_.list[0].fault, Fault::Error);
        EXPECT_NE(failures_.list[0].message.find(c.why), std::string::npos) << failures_.Last();
        EXPECT_EQ(s->Step(), kFailed) << "a failed statement fails until reset";
        EXPECT_EQ(failures_.list.size(), 1u);

        s->Reset();
        if (c.badIndex == 1) Bind(*s, 1, c.good);
        ASSERT_EQ(s->Step(), kRow) << failures_.Last();
        EXPECT_EQ(TextOf(*s, 0), goodText);
    }
}

// Bytes the server's text type refuses (a NUL, not UTF-8) fail at the step with
// the server's message; bytea is the type that keeps them.
TEST_F(PgStoreTest, TextParametersRefusingTheBytesFailWithTheServersMessage) {
    auto s = Prepare("SELECT ?1::text");
    ASSERT_TRUE(s);
    for (const std::string& bytes : {std::string("a\0b", 3), std::string("\xff\xfe")}) {
        failures_.list.clear();
        s->Reset();
        s->BindText(1, bytes);
        EXPECT_EQ(s->Step(), kFailed);
        ASSERT_EQ(failures_.list.size(), 1u);
        EXPECT_EQ(failures_.list[0].fault, Fault::Error);
        EXPECT_NE(failures_.list[0].message.find("invalid byte sequence"), std::string::npos)
            << failures_.Last();
    }
}

TEST_F(PgStoreTest, ColumnsOfATypeTheReadCannotTakeFail) {
    struct Case {
        const char* sql;
        char read;  // 'i' Int64, 'd' Double, 't' Text
        const char* why;
    };
    const std::vector<Case> cases = {
        {"SELECT 'x'::bytea", 'i', "column 0 (bytea) read as an integer"},
        {"SELECT 'x'::text", 'd', "column 0 (text) read as a number"},
        {"SELECT 1.5::numeric", 'd', "column 0 (type oid 1700) read as a number"},
        {"SELECT 1.5::numeric", 't', "column 0 (type oid 1700) read as text"},
        {"SELECT 1", 'i', "column 3 read from a statement of 1 columns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        failures_.list.clear();
        auto s = Prepare(c.sql);
        ASSERT_TRUE(s);
        ASSERT_EQ(s->Step(), kRow) << failures_.Last();
        const int col = std::string(c.why).find("column 3") == 0 ? 3 : 0;
        if (c.read == 'i')
            EXPECT_EQ(s->Int64(col), 0);
        else if (c.read == 'd')
            EXPECT_EQ(s->Double(col), 0.0);
        else
            EXPECT_EQ(s->Text(col), "");
        ASSERT_EQ(failures_.list.size(), 1u);
        EXPECT_EQ(failures_.list[0].fault, Fault::Error);
        EXPECT_NE(failures_.list[0].message.find(c.why), std::string::npos) << failures_.Last();
    }
}

// ---- ?N parameters ----

TEST_F(PgStoreTest, ParametersAreRenumberedOutsideQuotedTextOnly) {
    struct Case {
        std::string sql;
        std::vector<Bound> binds;
        std::vector<std::string> columns;  // each column read as text
    };
    std::string twelve = "SELECT ?1::int8";
    std::vector<Bound> twelveBinds = {I(1)};
    for (int k = 2; k <= 12; ++k) {
        twelve += " + ?" + std::to_string(k) + "::int8";
        twelveBinds.push_back(I(k));
    }
    const std::vector<Case> cases = {
        {"SELECT ?1::int8 + ?2::int8", {I(2), I(3)}, {"5"}},
        {"SELECT ?2::text || ?1::text", {B("a"), B("b")}, {"ba"}},
        {"SELECT ?1::text, ?1::text || 'x'", {B("r")}, {"r", "rx"}},
        {twelve, twelveBinds, {"78"}},
        {"SELECT '?1', ?1::text", {B("x")}, {"?1", "x"}},
        {"SELECT 'it''s ?1', ?1::text", {B("x")}, {"it's ?1", "x"}},
        {R"(SELECT E'a\'?1', ?1::text)", {B("x")}, {"a'?1", "x"}},
        {R"(SELECT e'\\?1\'', ?1::text)", {B("x")}, {"\\?1'", "x"}},
        {R"(SELECT 'a\', ?1::text)", {B("x")}, {"a\\", "x"}},
        {"SELECT $$?1 'x$$, ?1::text", {B("x")}, {"?1 'x", "x"}},
        {"SELECT $q$ ?2 $$ '?1 $q$, ?1::text", {B("x")}, {" ?2 $$ '?1 ", "x"}},
        {R"(SELECT "?1" FROM (SELECT ?1::text AS "?1") t)", {B("x")}, {"x"}},
        {R"(SELECT "a""?2" FROM (SELECT ?1::text AS "a""?2") t)", {B("x")}, {"x"}},
        {"SELECT 1 AS x$y$z, ?1::text", {B("x")}, {"1", "x"}},
        {"SELECT ?1::text -- it's ?2\n", {B("x")}, {"x"}},
        {"SELECT /* it's /* nested ' */ ?2 */ ?1::text", {B("x")}, {"x"}},
        {"SELECT ?1::text || '?'", {B("x")}, {"x?"}},
        {R"(SELECT '{"a":1}'::jsonb ? 'a', ?1::int8)", {I(4)}, {"1", "4"}},
        {"SELECT 'no parameters'", {}, {"no parameters"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        failures_.list.clear();
        auto s = Prepare(c.sql);
        ASSERT_TRUE(s);
        for (std::size_t k = 0; k < c.binds.size(); ++k) Bind(*s, static_cast<int>(k) + 1, c.binds[k]);
        ASSERT_EQ(s->Step(), kRow) << failures_.Last();
        for (std::size_t k = 0; k < c.columns.size(); ++k)
            EXPECT_EQ(TextOf(*s, static_cast<int>(k)), c.columns[k]) << "column " << k;
        EXPECT_EQ(s->Step(), kDone);
        // The statement has exactly as many parameters as the SQL names.
        const int extra = static_cast<int>(c.binds.size()) + 1;
        s->Reset();
        s->BindInt(extra, 1);
        EXPECT_EQ(s->Step(), kFailed);
        ASSERT_EQ(failures_.list.size(), 1u);
        EXPECT_NE(failures_.list[0].message.find("of a statement of " +
                                                 std::to_string(c.binds.size()) + " parameters"),
                  std::string::npos)
            << failures_.Last();
    }
}

// ---- failures ----

TEST_F(PgStoreTest, AStatementThatDoesNotPrepareGoesToTheSinkWithTheServersMessage) {
    struct Case {
        const char* sql;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"SELECT * FROM no_such_table", "relation \"no_such_table\" does not exist"},
        {"SELEC 1", "syntax error"},
        {"SELECT ?2::text", "could not determine data type of parameter $1"},
        {"SELECT ?1::numeric", "parameter ?1 (type oid 1700) is of a type the store does not bind"},
        {"SELECT ?1::date", "parameter ?1 (type oid 1082)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        failures_.list.clear();
        EXPECT_EQ(conn_->Prepare(c.sql), nullptr);
        ASSERT_EQ(failures_.list.size(), 1u);
        EXPECT_EQ(failures_.list[0].fault, Fault::Error);
        EXPECT_NE(failures_.list[0].message.find(c.why), std::string::npos) << failures_.Last();
    }
    // The connection goes on.
    failures_.list.clear();
    auto s = Prepare("SELECT 1");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Step(), kRow);
    EXPECT_TRUE(failures_.list.empty()) << failures_.Last();
}

TEST_F(PgStoreTest, AStepThatFailsGoesToTheSinkAndFailsUntilReset) {
    admin_->Run("CREATE TABLE " + T("keyed") + " (id int8 PRIMARY KEY, v float8)");
    struct Case {
        const char* sql;
        Bound bad;
        Bound good;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"INSERT INTO keyed (id) VALUES (?1)", I(1), I(2), "duplicate key value"},
        {"SELECT 10 / ?1::int8", I(0), I(5), "division by zero"},
        {"SELECT sqrt(?1::float8)", D(-1), D(4), "cannot take square root of a negative number"},
    };
    admin_->Run("INSERT INTO " + T("keyed") + " VALUES (1, 0)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        failures_.list.clear();
        auto s = Prepare(c.sql);
        ASSERT_TRUE(s);
        Bind(*s, 1, c.bad);
        EXPECT_EQ(s->Step(), kFailed);
        ASSERT_EQ(failures_.list.size(), 1u);
        EXPECT_EQ(failures_.list[0].fault, Fault::Error);
        EXPECT_NE(failures_.list[0].message.find(c.why), std::string::npos) << failures_.Last();
        EXPECT_EQ(s->Step(), kFailed);
        EXPECT_EQ(s->Step(), kFailed);
        EXPECT_EQ(failures_.list.size(), 1u);
        s->Reset();
        Bind(*s, 1, c.good);
        const int rc = s->Step();
        EXPECT_TRUE(rc == kRow || rc == kDone) << failures_.Last();
        EXPECT_EQ(failures_.list.size(), 1u);
    }
}

TEST_F(PgStoreTest, ExecRunsStatementsAndTellsTheTransactionState) {
    EXPECT_FALSE(conn_->InTransaction());
    EXPECT_TRUE(conn_->Exec("SET application_name = 'rovaz test'; SET work_mem = '8MB'"));
    EXPECT_FALSE(conn_->InTransaction());
    EXPECT_TRUE(conn_->Exec("BEGIN"));
    EXPECT_TRUE(conn_->InTransaction());
    EXPECT_FALSE(conn_->Exec("SELEC 1"));
    ASSERT_EQ(failures_.list.size(), 1u);
    EXPECT_NE(failures_.list[0].message.find("syntax error"), std::string::npos);
    EXPECT_TRUE(conn_->InTransaction()) << "a failed transaction is still open";
    // A statement in the failed transaction fails with the server's reason.
    EXPECT_EQ(conn_->Prepare("SELECT 1"), nullptr);
    EXPECT_NE(failures_.Last().find("current transaction is aborted"), std::string::npos)
        << failures_.Last();
    const std::size_t kept = failures_.list.size();
    conn_->ExecQuietly("SELEC 2");
    EXPECT_EQ(failures_.list.size(), kept) << "quiet failures are not passed on";
    EXPECT_TRUE(conn_->Exec("ROLLBACK"));
    EXPECT_FALSE(conn_->InTransaction());
    // None open: the server warns, which a quiet run neither passes on nor prints.
    ::testing::internal::CaptureStderr();
    conn_->ExecQuietly("ROLLBACK");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(failures_.list.size(), kept);

    // Statements prepared before go on working after the rollback.
    auto t = Prepare("SELECT current_setting('application_name')");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->Step(), kRow) << failures_.Last();
    EXPECT_EQ(TextOf(*t, 0), "rovaz test");
}

TEST_F(PgStoreTest, ALostConnectionIsAnErrorNeverTheEnd) {
    auto pid = Prepare("SELECT pg_backend_pid()");
    ASSERT_TRUE(pid);
    ASSERT_EQ(pid->Step(), kRow);
    const std::string backend = std::to_string(pid->Int(0));
    auto rows = Prepare("SELECT g FROM generate_series(1, 3) g");
    ASSERT_TRUE(rows);

    EXPECT_EQ(admin_->Value("SELECT pg_terminate_backend($1::int)", {backend}), "t");
    for (int wait = 0; wait < 500; ++wait) {
        if (admin_->Value("SELECT count(*) FROM pg_stat_activity WHERE pid = $1::int", {backend}) == "0")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    failures_.list.clear();
    EXPECT_EQ(rows->Step(), kFailed);
    ASSERT_EQ(failures_.list.size(), 1u);
    EXPECT_EQ(failures_.list[0].fault, Fault::Error);
    EXPECT_FALSE(failures_.list[0].message.empty());
    EXPECT_EQ(rows->Step(), kFailed);
    rows->Reset();
    EXPECT_EQ(rows->Step(), kFailed) << "still no connection";
    EXPECT_EQ(failures_.list.size(), 2u);
    for (const Failure& f : failures_.list) EXPECT_EQ(f.fault, Fault::Error) << f.message;

    EXPECT_EQ(conn_->Prepare("SELECT 2"), nullptr);
    EXPECT_FALSE(conn_->Exec("BEGIN"));
    EXPECT_FALSE(conn_->InTransaction());
    EXPECT_EQ(failures_.list.size(), 4u);
}

TEST_F(PgStoreTest, ARowLockedPastTheLockTimeoutIsBusy) {
    admin_->Run("CREATE TABLE " + T("locked") + " (id int8 PRIMARY KEY, v int8)");
    admin_->Run("INSERT INTO " + T("locked") + " VALUES (1, 0)");
    Failures sink;
    auto conn = Open(schema_, sink, 100);
    ASSERT_TRUE(conn);
    auto upd = conn->Prepare("UPDATE locked SET v = ?1 WHERE id = 1");
    ASSERT_TRUE(upd) << sink.Last();
    upd->BindInt(1, 7);

    admin_->Run("BEGIN");
    admin_->Run("UPDATE " + T("locked") + " SET v = 1 WHERE id = 1");
    EXPECT_EQ(upd->Step(), kFailed);
    ASSERT_EQ(sink.list.size(), 1u);
    EXPECT_EQ(sink.list[0].fault, Fault::Busy) << sink.Last();
    EXPECT_NE(sink.list[0].message.find("lock timeout"), std::string::npos) << sink.Last();
    admin_->Run("ROLLBACK");

    upd->Reset();
    EXPECT_EQ(upd->Step(), kDone) << sink.Last();
    EXPECT_EQ(admin_->Value("SELECT v FROM " + T("locked")), "7");
}

TEST_F(PgStoreTest, ADeadlockIsBusy) {
    admin_->Run("CREATE TABLE " + T("pair") + " (id int8 PRIMARY KEY, v int8)");
    admin_->Run("INSERT INTO " + T("pair") + " VALUES (1, 0), (2, 0)");
    // This connection finds the deadlock (it checks after 50 ms, the other
    // session after a minute), so it is the one whose statement fails.
    ASSERT_TRUE(conn_->Exec("SET deadlock_timeout = '50ms'"));
    auto upd = Prepare("UPDATE pair SET v = v + 1 WHERE id = ?1");
    ASSERT_TRUE(upd);
    ASSERT_TRUE(conn_->Exec("BEGIN"));
    upd->BindInt(1, 2);
    ASSERT_EQ(upd->Step(), kDone) << failures_.Last();

    Session other(conninfo_);
    ASSERT_TRUE(other.Ok());
    other.Run("SET deadlock_timeout = '60s'");
    other.Run("BEGIN");
    other.Run("UPDATE " + T("pair") + " SET v = v + 10 WHERE id = 1");
    const std::string otherPid = other.Value("SELECT pg_backend_pid()");
    ASSERT_EQ(PQsendQuery(other.Raw(), ("UPDATE " + T("pair") + " SET v = v + 10 WHERE id = 2").c_str()), 1);
    // Until the other session waits for this one's row lock.
    bool waiting = false;
    for (int wait = 0; wait < 500 && !waiting; ++wait) {
        waiting = admin_->Value("SELECT wait_event_type FROM pg_stat_activity WHERE pid = $1::int",
                                {otherPid}) == "Lock";
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(waiting);

    upd->Reset();
    upd->BindInt(1, 1);
    EXPECT_EQ(upd->Step(), kFailed);
    ASSERT_EQ(failures_.list.size(), 1u);
    EXPECT_EQ(failures_.list[0].fault, Fault::Busy) << failures_.Last();
    EXPECT_NE(failures_.list[0].message.find("deadlock detected"), std::string::npos) << failures_.Last();
    conn_->ExecQuietly("ROLLBACK");
    EXPECT_FALSE(conn_->InTransaction());

    // The other session's update goes through once this one rolled back.
    while (PGresult* r = PQgetResult(other.Raw())) {
        EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
        PQclear(r);
    }
    other.Run("COMMIT");
    EXPECT_EQ(admin_->Value("SELECT string_agg(v::text, ',' ORDER BY id) FROM " + T("pair")), "10,10");
}

// A write that meets a row another connection changed since this one's
// snapshot (SQLSTATE 40001) is busy too: running it again can succeed.
TEST_F(PgStoreTest, ASerializationFailureIsBusy) {
    admin_->Run("CREATE TABLE " + T("ser") + " (id int8 PRIMARY KEY, v int8)");
    admin_->Run("INSERT INTO " + T("ser") + " VALUES (1, 0)");
    auto read = Prepare("SELECT v FROM ser WHERE id = 1");
    auto upd = Prepare("UPDATE ser SET v = v + 1 WHERE id = 1");
    ASSERT_TRUE(read && upd);
    ASSERT_TRUE(conn_->Exec("BEGIN ISOLATION LEVEL REPEATABLE READ"));
    ASSERT_EQ(read->Step(), kRow) << failures_.Last();  // the snapshot is taken here
    admin_->Run("UPDATE " + T("ser") + " SET v = 5 WHERE id = 1");
    EXPECT_EQ(upd->Step(), kFailed);
    ASSERT_EQ(failures_.list.size(), 1u);
    EXPECT_EQ(failures_.list[0].fault, Fault::Busy) << failures_.Last();
    EXPECT_NE(failures_.Last().find("could not serialize access"), std::string::npos)
        << failures_.Last();
    conn_->ExecQuietly("ROLLBACK");
    upd->Reset();
    EXPECT_EQ(upd->Step(), kDone) << "run again, it goes through: " << failures_.Last();
    EXPECT_EQ(admin_->Value("SELECT v FROM " + T("ser")), "6");
}

// A backend that stops answering (stopped with SIGSTOP: keepalives and the
// server's own timeouts cannot see it) fails the request within the reply
// timeout; the connection is given up, and every later request fails at once.
TEST_F(PgStoreTest, ABackendThatStopsAnsweringFailsWithinTheReplyTimeout) {
    auto pid = Prepare("SELECT pg_backend_pid()");
    ASSERT_TRUE(pid);
    ASSERT_EQ(pid->Step(), kRow);
    const pid_t backend = static_cast<pid_t>(pid->Int(0));
    auto rows = Prepare("SELECT g FROM generate_series(1, 3) g");
    ASSERT_TRUE(rows);
    ReplyTimeout timeout(2000);
    {
        Stopped stopped(backend);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rows->Step(), kFailed);
        const double waited = SecondsSince(start);
        EXPECT_GE(waited, 1.9);
        EXPECT_LT(waited, 6.0) << "the reply timeout bounds the wait";
        ASSERT_EQ(failures_.list.size(), 1u);
        EXPECT_EQ(failures_.list[0].fault, Fault::Error);
        EXPECT_EQ(failures_.Last(),
                  "no answer from the database server within 2 s; the connection was given up");
        EXPECT_TRUE(PgGaveUp(conn_->Pg()));

        const auto again = std::chrono::steady_clock::now();
        EXPECT_FALSE(conn_->Exec("SELECT 1"));
        EXPECT_EQ(conn_->Prepare("SELECT 2"), nullptr);
        rows->Reset();
        EXPECT_EQ(rows->Step(), kFailed);
        EXPECT_LT(SecondsSince(again), 1.0) << "a given-up connection does not wait again";
        EXPECT_EQ(failures_.list.size(), 4u);
        for (const Failure& f : failures_.list) EXPECT_EQ(f.message, failures_.list[0].message);
    }
    // a statement never outlives its connection
    rows.reset();
    pid.reset();
    conn_.reset();
}

// ---- rows and round trips ----

TEST_F(PgStoreTest, StatementsStepInterleavedAndCountTheirRoundTrips) {
    PgConnection* pg = conn_->Pg();
    const std::uint64_t start = PgRoundTrips(pg);
    auto outer = Prepare("SELECT g FROM generate_series(1, ?1::int8) g");
    ASSERT_TRUE(outer);
    EXPECT_EQ(PgRoundTrips(pg) - start, 2u) << "a prepare is a prepare and a describe";
    auto inner = Prepare("SELECT ?1::int8 * 10 + g FROM generate_series(1, 2) g");
    ASSERT_TRUE(inner);

    const std::uint64_t before = PgRoundTrips(pg);
    const int runs = 5;
    for (int run = 0; run < runs; ++run) {
        outer->Reset();
        outer->BindInt(1, 3);
        std::vector<std::int64_t> seen;
        while (outer->Step() == kRow) {
            inner->Reset();
            inner->BindInt64(1, outer->Int64(0));
            while (inner->Step() == kRow) seen.push_back(inner->Int64(0));
        }
        EXPECT_EQ(seen, (std::vector<std::int64_t>{11, 12, 21, 22, 31, 32}));
    }
    // One request per execution, rows walked without asking again.
    EXPECT_EQ(PgRoundTrips(pg) - before, static_cast<std::uint64_t>(runs * (1 + 3)));
    const std::uint64_t beforeExec = PgRoundTrips(pg);
    EXPECT_TRUE(conn_->Exec("SET work_mem = '8MB'"));
    EXPECT_EQ(PgRoundTrips(pg) - beforeExec, 1u);
    EXPECT_TRUE(failures_.list.empty()) << failures_.Last();
}

TEST_F(PgStoreTest, FreedStatementsLeaveTheServerAtTheNextPrepare) {
    auto a = Prepare("SELECT 1");
    auto b = Prepare("SELECT 2");
    ASSERT_TRUE(a && b);
    a.reset();
    b.reset();
    auto count = Prepare("SELECT count(*) FROM pg_prepared_statements");
    ASSERT_TRUE(count);
    ASSERT_EQ(count->Step(), kRow) << failures_.Last();
    EXPECT_EQ(count->Int(0), 1) << "only the counting statement is left";
}

TEST_F(PgStoreTest, ReadSchemaListsTheSchemasTablesAndColumnsInOrder) {
    admin_->Run("CREATE TABLE " + T("b") + " (x int8, y bytea, z float8)");
    admin_->Run("ALTER TABLE " + T("b") + " DROP COLUMN y");
    admin_->Run("ALTER TABLE " + T("b") + " ADD COLUMN w bytea");
    admin_->Run("CREATE TABLE " + T("a") + " (k int8)");
    admin_->Run("CREATE TABLE " + T("Zed") + " (\"Mixed Case\" int8)");
    admin_->Run("CREATE INDEX ON " + T("a") + " (k)");
    const std::string other = schema_ + "_other";
    MakeSchema(other, std::nullopt, std::nullopt);
    admin_->Run("CREATE TABLE " + Q(other) + ".elsewhere (q int8)");

    std::vector<std::pair<std::string, std::vector<std::string>>> tables;
    ASSERT_TRUE(PgReadSchema(conn_.get(), tables)) << failures_.Last();
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"Zed", {"Mixed Case"}},
        {"a", {"k"}},
        {"b", {"x", "z", "w"}},
        {"db_identity", {"application_id", "user_version"}},
    };
    EXPECT_EQ(tables, expected);
}

// ---- opening ----

// Every option libpq keeps secret, in either form of the string, is refused
// before any connect (a listener sees none) and shown nowhere: not in the
// message, not in the description that names the connection.
TEST(PgStoreConninfo, EverySecretOptionIsRefusedBeforeConnectingAndNeverShown) {
    Listener listener;
    ASSERT_GT(listener.Port(), 0);
    const std::string port = std::to_string(listener.Port());
    std::vector<std::string> secrets;
    PQconninfoOption* defaults = PQconndefaults();
    for (PQconninfoOption* o = defaults; o && o->keyword; ++o)
        if (o->dispchar && std::strchr(o->dispchar, '*')) secrets.emplace_back(o->keyword);
    PQconninfoFree(defaults);
    EXPECT_NE(std::find(secrets.begin(), secrets.end(), "password"), secrets.end());
    EXPECT_NE(std::find(secrets.begin(), secrets.end(), "sslpassword"), secrets.end());

    struct Case {
        std::string conninfo;
        std::string key;
        std::string value;
    };
    std::vector<Case> cases;
    for (const std::string& key : secrets) {
        const std::string value = "Zq9" + key + "Value";
        cases.push_back({"host=127.0.0.1 port=" + port + " dbname=geo user=kovra " + key + "=" + value,
                         key, value});
        cases.push_back({"host=127.0.0.1 port=" + port + " " + key + "='two " + value +
                             "' dbname=geo user=kovra",
                         key, value});
        cases.push_back({"postgresql://kovra@127.0.0.1:" + port + "/geo?" + key + "=" + value, key,
                         value});
    }
    cases.push_back({"postgresql://kovra:Zq9UserInfo@127.0.0.1:" + port + "/geo", "password",
                     "Zq9UserInfo"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conninfo);
        EXPECT_EQ(ConninfoSecret(c.conninfo), c.key);
        const PgOpenResult r = PgOpen(c.conninfo, "wells", 1000);
        EXPECT_EQ(r.code, KOVRA_ERR_PASSWORD_IN_INI) << r.message;
        EXPECT_EQ(r.conn, nullptr);
        EXPECT_NE(r.message.find("\"" + c.key + "\""), std::string::npos) << r.message;
        for (const std::string& shown : {r.message, r.description, DescribeServer(c.conninfo, "wells")})
            EXPECT_EQ(shown.find(c.value), std::string::npos) << shown;
        EXPECT_EQ(r.description, "host 127.0.0.1, port " + port + ", database \"geo\", user \"kovra\", schema \"wells\"");
    }
    EXPECT_EQ(listener.Accepted(), 0) << "a secret is refused before connecting";

    // What sets no secret.
    for (const char* none : {"host=db password=", "host=db password=''", "host=db dbname=p user=u",
                             "host=db passfile=/home/u/.pgpass", "service=kovra",
                             "postgresql://u@db/p?sslmode=require", "postgresql://u:@db/p",
                             "host", "postgresql://[::1", ""})
        EXPECT_EQ(ConninfoSecret(none), "") << none;
}

TEST(PgStoreConninfo, AConnectionIsDescribedByItsPlaceNeverItsString) {
    EXPECT_EQ(DescribeServer("host=db.example.org port=6543 dbname=geo user=kovra "
                             "application_name=Zq9marker sslmode=verify-full",
                             "wells"),
              "host db.example.org, port 6543, database \"geo\", user \"kovra\", schema \"wells\"");
    EXPECT_EQ(DescribeServer("postgresql://kovra@db.example.org:6543/geo?connect_timeout=3", ""),
              "host db.example.org, port 6543, database \"geo\", user \"kovra\"");
    // A service's values are in its file: the service is named instead.
    const std::string service = DescribeServer("service=geo", "wells");
    EXPECT_EQ(service, "service \"geo\", schema \"wells\"");
    EXPECT_EQ(ConninfoError("host=db nonsense"), "missing \"=\" after \"nonsense\" in connection info string");
    EXPECT_EQ(ConninfoError("host=db"), "");
}

TEST(PgStoreMessages, OneLineMakesEveryBreakAndTabOneBlank) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"ERROR:  relation \"x\" does not exist\nLINE 1: SELECT\n", "ERROR:  relation \"x\" does not exist LINE 1: SELECT"},
        {"failed: No such file or directory\n\tIs the server running locally?\n",
         "failed: No such file or directory Is the server running locally?"},
        {"a \r\n\t b", "a b"},
        {"\n\tlead", "lead"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(OneLine(c.in), c.out) << c.in;
}

// A listener that accepts and never answers ends the open within the connect
// timeout: the string's, or 10 s when it sets none.
TEST(PgStoreConnect, AListenerThatNeverAnswersEndsWithinTheConnectTimeout) {
    Listener silent;
    ASSERT_GT(silent.Port(), 0);
    const std::string base =
        "host=127.0.0.1 port=" + std::to_string(silent.Port()) + " dbname=geo user=kovra";
    const struct {
        std::string conninfo;
        double bound;
    } cases[] = {{base + " connect_timeout=2", 2}, {base, kDefaultConnectTimeoutS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conninfo);
        const int before = silent.Accepted();
        const auto start = std::chrono::steady_clock::now();
        auto open = std::async(std::launch::async, [&] { return PgOpen(c.conninfo, "wells", 1000); });
        if (open.wait_for(std::chrono::duration<double>(c.bound + 10)) != std::future_status::ready) {
            ADD_FAILURE() << "the open still waits " << c.bound + 10 << " s on";
            silent.DropClients();
        }
        const PgOpenResult r = open.get();
        const double waited = SecondsSince(start);
        EXPECT_EQ(r.code, KOVRA_ERR_SERVER_UNREACHABLE) << r.message;
        EXPECT_NE(r.message.find("timeout expired"), std::string::npos) << r.message;
        EXPECT_GE(waited, c.bound - 0.5);
        EXPECT_LT(waited, c.bound + 3);
        EXPECT_GT(silent.Accepted(), before) << "the connection was made, and never answered";
        silent.DropClients();
    }
}

class PgOpenTest : public PgStoreTest {
  protected:
    void SetUp() override {
        PgStoreTest::SetUp();
        if (HasFatalFailure()) return;
        if (const char* p = std::getenv("PGPASSWORD")) savedPassword_ = p;
        if (const char* p = std::getenv("PGPASSFILE")) savedPassfile_ = p;
        ::unsetenv("PGPASSWORD");
        ::unsetenv("PGPASSFILE");
        char dir[] = "/tmp/rovaz-pgopen.XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
        // The login role's password is the test's; the role may read the test's schema.
        // (One test at a time: the server refuses concurrent updates of the role.)
        admin_->Run("BEGIN");
        admin_->Run("SELECT pg_advisory_xact_lock(4711)");
        admin_->Run(std::string("ALTER ROLE ") + kLoginRole + " PASSWORD '" + kLoginPassword + "'");
        admin_->Run("COMMIT");
        admin_->Run("GRANT USAGE ON SCHEMA " + Q(schema_) + " TO " + kLoginRole);
        admin_->Run("GRANT SELECT ON " + T("db_identity") + " TO " + kLoginRole);
    }
    void TearDown() override {
        if (savedPassword_) ::setenv("PGPASSWORD", savedPassword_->c_str(), 1);
        if (savedPassfile_) ::setenv("PGPASSFILE", savedPassfile_->c_str(), 1);
        else ::unsetenv("PGPASSFILE");
        if (!dir_.empty()) fs::remove_all(dir_);
        PgStoreTest::TearDown();
    }
    // A password file (mode 0600, or libpq ignores it) giving the login role password.
    std::string Passfile(const std::string& name, const std::string& password) {
        const fs::path p = dir_ / name;
        std::ofstream(p) << "*:*:*:" << kLoginRole << ":" << password << "\n";
        ::chmod(p.c_str(), 0600);
        return p.string();
    }

    fs::path dir_;
    std::optional<std::string> savedPassword_;
    std::optional<std::string> savedPassfile_;
};

TEST_F(PgOpenTest, EachWayOfFailingHasItsCode) {
    const std::string bare = schema_ + "_bare";
    const std::string other = schema_ + "_other";
    const std::string empty = schema_ + "_empty";
    const std::string newer = schema_ + "_v2";
    MakeSchema(bare, std::nullopt, std::nullopt);
    MakeSchema(other, 0x53514C69, detail::kSchemaVersion);
    MakeSchema(empty, detail::kApplicationId, detail::kSchemaVersion, false);
    MakeSchema(newer, detail::kApplicationId, detail::kSchemaVersion + 1);
    admin_->Run("CREATE TABLE " + Q(bare) + ".wells (wsn int8)");
    const std::string denied = schema_ + "_denied";
    const std::string unreadable = schema_ + "_unreadable";
    MakeSchema(denied, detail::kApplicationId, detail::kSchemaVersion);
    MakeSchema(unreadable, detail::kApplicationId, detail::kSchemaVersion);
    admin_->Run("GRANT USAGE ON SCHEMA " + Q(unreadable) + " TO " + kLoginRole);
    // The test server over TCP, through a forwarding listener.
    Listener forward(ServerSocket(conninfo_));
    ASSERT_GT(forward.Port(), 0);
    const std::string tcp = "host=127.0.0.1 port=" + std::to_string(forward.Port()) +
                            " dbname=postgres user=postgres";
    const fs::path silent = dir_ / "no-server";
    fs::create_directory(silent);
    const std::string good = Passfile("good", kLoginPassword);
    const std::string wrong = Passfile("wrong", "not-the-password");

    struct Case {
        const char* what;
        std::string conninfo;
        std::string schema;
        std::int32_t code;
        std::string why;  // part of the message
    };
    const std::string login = conninfo_ + " user=" + kLoginRole;
    const std::vector<Case> cases = {
        // A password is refused before any connect: none of these hosts has a server.
        {"password", "host=" + silent.string() + " user=u password=secret", schema_,
         KOVRA_ERR_PASSWORD_IN_INI, "password file"},
        {"password in a URI", "postgresql://u:secret@%2Fnonexistent%2Frovaz/postgres", schema_,
         KOVRA_ERR_PASSWORD_IN_INI, "password"},
        {"password in a URI's query", "postgresql:///postgres?host=/nonexistent&password=secret",
         schema_, KOVRA_ERR_PASSWORD_IN_INI, "password"},
        {"no server on the socket", conninfo_ + " host=" + silent.string(), schema_,
         KOVRA_ERR_SERVER_UNREACHABLE, silent.string()},
        {"no server on the port", "host=127.0.0.1 port=1 dbname=postgres user=postgres connect_timeout=10",
         schema_, KOVRA_ERR_SERVER_UNREACHABLE, "127.0.0.1"},
        {"no password", login + " passfile=" + (dir_ / "none").string(), schema_, KOVRA_ERR_LOGIN,
         "no password supplied"},
        {"wrong password", login + " passfile=" + wrong, schema_, KOVRA_ERR_LOGIN,
         "password authentication failed"},
        {"no such role", conninfo_ + " user=rovaz_no_such_role", schema_, KOVRA_ERR_LOGIN,
         "\"rovaz_no_such_role\" does not exist"},
        {"no such database", conninfo_ + " dbname=rovaz_no_such_db", schema_,
         KOVRA_ERR_NO_SERVER_DATABASE, "\"rovaz_no_such_db\" does not exist"},
        {"unparsable", conninfo_ + " nonsense", schema_, KOVRA_ERR_BAD_CONNINFO,
         "the connection string is not valid: missing \"=\" after \"nonsense\""},
        {"unparsable URI", "postgresql://[::1", schema_, KOVRA_ERR_BAD_CONNINFO,
         "the connection string is not valid: "},
        {"no such TLS mode", conninfo_ + " sslmode=sometimes", schema_, KOVRA_ERR_BAD_CONNINFO,
         "invalid sslmode value: \"sometimes\""},
        {"TLS the server does not offer", tcp + " sslmode=require", schema_, KOVRA_ERR_TLS_REFUSED,
         "does not support SSL"},
        {"over TCP without TLS", tcp + " sslmode=disable", schema_, KOVRA_OK, ""},
        {"schema the login may not use", login + " passfile=" + good, denied, KOVRA_ERR_SCHEMA_DENIED,
         "the login \"" + std::string(kLoginRole) + "\" has no USAGE privilege on schema \"" + denied + "\""},
        {"identity the login may not read", login + " passfile=" + good, unreadable,
         KOVRA_ERR_SCHEMA_DENIED, "permission denied for table db_identity"},
        {"no such schema", conninfo_, schema_ + "_missing", KOVRA_ERR_NO_SCHEMA,
         "no schema \"" + schema_ + "_missing\""},
        {"no identity table", conninfo_, bare, KOVRA_ERR_NOT_KOVRA, "db_identity"},
        {"another application", conninfo_, other, KOVRA_ERR_NOT_KOVRA,
         "application id is " + std::to_string(0x53514C69)},
        {"identity without its row", conninfo_, empty, KOVRA_ERR_NOT_KOVRA, "0 rows"},
        {"a newer schema version", conninfo_, newer, KOVRA_ERR_NEWER_SCHEMA,
         "schema version 2; this library reads versions 1 to 1"},
        {"good", conninfo_, schema_, KOVRA_OK, ""},
        {"login with its password file", login + " passfile=" + good, schema_, KOVRA_OK, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.conninfo + " / " + c.schema);
        const PgOpenResult r = PgOpen(c.conninfo, c.schema, 1000);
        EXPECT_EQ(r.code, c.code) << r.message;
        EXPECT_EQ(r.conn != nullptr, c.code == KOVRA_OK);
        if (c.code != KOVRA_OK) {
            EXPECT_NE(r.message.find(c.why), std::string::npos) << r.message;
        }
        // Messages reach report lines and JSON: one line each.
        EXPECT_EQ(r.message.find_first_of("\n\r\t"), std::string::npos) << r.message;
        EXPECT_EQ(r.description.find("secret"), std::string::npos) << r.description;
        if (r.conn) PgClose(r.conn);
    }
}

// A server whose statement timeout cancels a request of the open (the identity
// table held locked past it) says so with a code of its own.
TEST_F(PgOpenTest, AStatementTimeoutAtTheOpenHasItsCode) {
    Session holder(conninfo_);
    ASSERT_TRUE(holder.Ok());
    holder.Run("BEGIN");
    holder.Run("LOCK TABLE " + T("db_identity") + " IN ACCESS EXCLUSIVE MODE");
    const PgOpenResult r = PgOpen(conninfo_ + " options='-c statement_timeout=300'", schema_, 5000);
    holder.Run("ROLLBACK");
    EXPECT_EQ(r.code, KOVRA_ERR_SERVER_TIMEOUT) << r.message;
    EXPECT_NE(r.message.find("statement timeout"), std::string::npos) << r.message;
    if (r.conn) PgClose(r.conn);
}

TEST_F(PgOpenTest, ThePasswordFileOfTheEnvironmentLogsIn) {
    const std::string login = conninfo_ + " user=" + kLoginRole;
    ::setenv("PGPASSFILE", (dir_ / "none").c_str(), 1);
    EXPECT_EQ(PgOpen(login, schema_, 1000).code, KOVRA_ERR_LOGIN);
    ::setenv("PGPASSFILE", Passfile("env", kLoginPassword).c_str(), 1);
    PgOpenResult r = PgOpen(login, schema_, 1000);
    EXPECT_EQ(r.code, KOVRA_OK) << r.message;
    if (r.conn) PgClose(r.conn);
}

// An opened connection reads its schema by unqualified names, whatever the
// schema's name, with the lock timeout it was given.
TEST_F(PgOpenTest, AnOpenedConnectionReadsItsSchemaUnqualified) {
    const std::string odd = "My \"odd\" schema " + std::to_string(::getpid());
    for (const std::string& name : {schema_, odd}) {
        SCOPED_TRACE(name);
        if (name == odd) MakeSchema(odd, detail::kApplicationId, detail::kSchemaVersion);
        admin_->Run("CREATE TABLE " + Q(name) + ".marker (what bytea)");
        admin_->Run("INSERT INTO " + Q(name) + ".marker VALUES (" +
                    admin_->Value("SELECT quote_literal($1)", {name}) + "::bytea)");

        Failures sink;
        auto conn = Open(name, sink, 1500);
        ASSERT_TRUE(conn);
        auto s = conn->Prepare(
            "SELECT (SELECT what FROM marker), current_schema(), "
            "array_length(current_schemas(false), 1), current_setting('lock_timeout'), "
            "current_setting('client_min_messages'), current_setting('search_path'), "
            "(SELECT user_version FROM db_identity)");
        ASSERT_TRUE(s) << sink.Last();
        ASSERT_EQ(s->Step(), kRow) << sink.Last();
        EXPECT_EQ(TextOf(*s, 0), name);
        EXPECT_EQ(TextOf(*s, 1), name);
        EXPECT_EQ(s->Int(2), 1) << "the search path is the schema alone";
        EXPECT_EQ(TextOf(*s, 3), "1500ms");
        EXPECT_EQ(TextOf(*s, 4), "warning");
        EXPECT_EQ(TextOf(*s, 5), Q(name));
        EXPECT_EQ(s->Int(6), detail::kSchemaVersion);
    }
}

}  // namespace
