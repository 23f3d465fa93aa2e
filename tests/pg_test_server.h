// The throwaway PostgreSQL server that the test run starts (ctest fixture
// pg_server, scripts/pg-test-server.sh): its connection string, for the tests
// that run against a server. A test target that includes this gets
// ROVAZ_PG_STATE_FILE defined by CMake and requires the fixture.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace rovaz_test {

// The connection string of the test server (a Unix socket folder, trusted
// local logins as the server's superuser), or "" after a test failure saying
// why: a server that did not start fails the test, never skips it.
inline std::string ServerConninfo() {
#ifndef ROVAZ_PG_STATE_FILE
    ADD_FAILURE() << "built without the test server's state file";
    return {};
#else
    std::ifstream in(ROVAZ_PG_STATE_FILE);
    std::string conninfo;
    if (!in || !std::getline(in, conninfo) || conninfo.empty()) {
        std::ifstream log(std::string(ROVAZ_PG_STATE_FILE) + ".log");
        std::stringstream why;
        why << log.rdbuf();
        ADD_FAILURE() << "the test PostgreSQL server did not start (no connection string in "
                      << ROVAZ_PG_STATE_FILE << "): " << why.str();
        return {};
    }
    return conninfo;
#endif
}

}  // namespace rovaz_test
