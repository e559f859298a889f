// The PostgreSQL store's own faults: a server that goes away and comes back, a line of stations
// writing at once, and a password that must never reach a message.
#include "results/postgres_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "results/results_store.h"
#include "results/tests/store_test_support.h"

namespace results {
namespace {

using testing::historyOf;
using testing::PgServer;
using testing::rowsOf;
using testing::sampleCheck;

std::unique_ptr<ResultsStore> openOrFail(const std::string& url) {
    std::string why;
    auto store = openStore(url, why);
    EXPECT_TRUE(store) << why;
    return store;
}

// The reports are written once for both engines: the same rows must give the same texts.
TEST(PostgresStore, AnswersTheReportsQuestionsWithTheSameTextsAsSqlite) {
    PgServer& server = testing::sharedPgServer();
    VORLICK_REQUIRE_PG_SERVER(server);
    testing::ScratchDir dir;
    auto sqlite = openOrFail("sqlite:" + dir.file("results.db"));
    auto postgres = openOrFail(server.urlOf(server.newDatabase()));
    ASSERT_TRUE(sqlite && postgres);
    std::vector<CheckResult> checks;
    for (int i = 0; i < 6; ++i) {
        CheckResult c = sampleCheck();
        c.checkNo = i / 2;
        c.retry = i % 2;
        c.verdict = i % 2 ? "OK" : "NG";
        if (i % 2) c.errorCode = std::nullopt;
        c.startUtc = "2026-03-0" + std::to_string(1 + i / 3) + "T2" + std::to_string(i) + ":00:00Z";
        c.elapsedMs = 1000 + i;
        c.recordJson = R"({"check": 1, "é": "\u00e9",  "list": [1, 2.50]})";
        checks.push_back(c);
    }
    for (ResultsStore* store : {sqlite.get(), postgres.get()}) {
        for (const InsertResult& r : store->insertBatch(checks)) ASSERT_EQ(r.status, InsertStatus::Written) << r.reason;
    }
    const std::vector<std::string> params = {"2026-03-01T00:00:00Z", "2026-03-03T00:00:00Z", "0A52"};
    const char* questions[] = {
        "SELECT station_id, host, recipe_file, product_id, check_no, retry, serial_number, verdict, error_code, "
        "exit_code, start_utc, end_utc, elapsed_ms, firmware_version, hsync_version, log_folder, detail_csv, record "
        "FROM checks ORDER BY start_utc",
        "SELECT substr(start_utc, 1, 10) AS day, count(*), sum(CASE WHEN verdict = 'OK' THEN 1 ELSE 0 END), "
        "sum(elapsed_ms), min(start_utc), max(end_utc) FROM checks WHERE start_utc >= $1 AND start_utc < $2 "
        "AND product_id = $3 GROUP BY substr(start_utc, 1, 10) ORDER BY day",
        "SELECT substr(start_utc, 1, 13), coalesce(error_code, '-'), count(*) FROM checks "
        "WHERE start_utc >= $1 AND start_utc < $2 AND product_id = $3 GROUP BY 1, 2 ORDER BY 3 DESC, 1, 2",
        "SELECT count(*) FROM checks WHERE start_utc >= $1 AND start_utc < $2 AND product_id = $3 AND retry > 0",
    };
    for (const char* question : questions) {
        SCOPED_TRACE(question);
        const auto expected = rowsOf(*sqlite, question, params);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(rowsOf(*postgres, question, params), expected);
    }
}

// The server stops under a running station and comes back: the records sent meanwhile are
// unavailable (the writer keeps them), then go in once, and nothing is written twice.
TEST(PostgresStore, AServerStoppedAndStartedAgainTakesTheRecordsWithoutReopening) {
    PgServer server;
    VORLICK_REQUIRE_PG_SERVER(server);
    auto store = openOrFail(server.urlOf(server.newDatabase()));
    ASSERT_TRUE(store);
    CheckResult first = sampleCheck();
    CheckResult second = sampleCheck();
    second.checkNo = 18;
    std::vector<CheckResult> batch(2, sampleCheck());
    batch[0].checkNo = 19;
    batch[1].checkNo = 20;
    ASSERT_EQ(store->insert(first).status, InsertStatus::Written);

    ASSERT_TRUE(server.stop());
    const InsertResult lost = store->insert(second);
    EXPECT_EQ(lost.status, InsertStatus::Unavailable);
    EXPECT_NE(lost.reason.find("results store " + store->describe()), std::string::npos) << lost.reason;
    EXPECT_EQ(store->insert(second).status, InsertStatus::Unavailable) << "no server, no connection";
    for (const InsertResult& r : store->insertBatch(batch)) EXPECT_EQ(r.status, InsertStatus::Unavailable);
    std::vector<CheckResult> none;
    std::string why;
    EXPECT_FALSE(store->history(first.serialNumber, none, why));
    EXPECT_FALSE(why.empty());

    ASSERT_TRUE(server.start()) << server.url();
    const InsertResult back = store->insert(second);
    EXPECT_EQ(back.status, InsertStatus::Written) << back.reason;
    for (const InsertResult& r : store->insertBatch(batch)) EXPECT_EQ(r.status, InsertStatus::Written) << r.reason;
    // The writer sends again what it cannot know arrived.
    EXPECT_EQ(store->insert(first).status, InsertStatus::AlreadyThere);
    EXPECT_EQ(store->insert(second).status, InsertStatus::AlreadyThere);
    EXPECT_EQ(historyOf(*store, first.serialNumber).size(), 4u);
}

// A line of stations starting together against an empty database: each makes sure of the
// schema and writes its checks; the store holds every check once and its schema once.
TEST(PostgresStore, TwentyStationsStartingAtOnceWriteEveryCheckOnce) {
    PgServer& server = testing::sharedPgServer();
    VORLICK_REQUIRE_PG_SERVER(server);
    const std::string url = server.urlOf(server.newDatabase());
    constexpr int kStations = 20;
    constexpr int kChecks = 25;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::vector<pid_t> stations;
    for (int s = 0; s < kStations; ++s) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Every station waits for the others, then all open the empty store at once.
            close(ready[1]);
            char go = 0;
            if (read(ready[0], &go, 1) < 0) _exit(10);
            std::string why;
            auto store = openStore(url, why);
            if (!store) {
                fprintf(stderr, "station %d: %s\n", s, why.c_str());
                _exit(11);
            }
            std::vector<CheckResult> checks;
            for (int n = 0; n < kChecks; ++n) {
                CheckResult c = sampleCheck();
                c.stationId = "line2-st" + std::to_string(s);
                c.checkNo = n;
                c.serialNumber = "SN-" + std::to_string(s) + "-" + std::to_string(n);
                checks.push_back(c);
            }
            // Half one by one, half in a batch, and the first again: it is there already.
            for (int n = 0; n < kChecks / 2; ++n) {
                if (store->insert(checks[static_cast<std::size_t>(n)]).status != InsertStatus::Written) _exit(12);
            }
            const auto rest = std::span(checks).subspan(kChecks / 2);
            for (const InsertResult& r : store->insertBatch(rest)) {
                if (r.status != InsertStatus::Written) _exit(13);
            }
            if (store->insert(checks[0]).status != InsertStatus::AlreadyThere) _exit(14);
            _exit(0);
        }
        stations.push_back(pid);
    }
    close(ready[0]);
    close(ready[1]);  // every station reads end of file: go
    for (const pid_t pid : stations) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "station exited with " << WEXITSTATUS(status);
    }
    auto store = openOrFail(url);
    ASSERT_TRUE(store);
    EXPECT_EQ(rowsOf(*store,
                     "SELECT count(*), count(DISTINCT station_id || '/' || check_no), count(DISTINCT serial_number) "
                     "FROM checks"),
              std::vector<std::string>{"500|500|500"});
    static_assert(kStations * kChecks == 500);
    EXPECT_EQ(rowsOf(*store, "SELECT max(version) FROM schema_version"),
              std::vector<std::string>{std::to_string(kSchemaVersion)});
}

// libpq's messages may quote the connection's parameters: every message the store gives is
// scrubbed of the password, whichever way the URL spells it.
TEST(PostgresStore, NeverShowsThePasswordInAMessage) {
    PgServer& server = testing::sharedPgServer();
    VORLICK_REQUIRE_PG_SERVER(server);
    const std::string database = "vorlick";
    ASSERT_EQ(server.sql("CREATE ROLE station LOGIN PASSWORD 'Right-Pw7'"), "");
    ASSERT_EQ(server.sql("CREATE DATABASE " + database + " OWNER station"), "");
    const std::string host = "host=" + server.folder().string();

    struct Case {
        const char* what;
        std::string url;
        std::vector<std::string> secrets;  // none of them may be shown
        const char* reason;                // a word of libpq's reason that must still be there
    };
    const Case cases[] = {
        {"a wrong password", "postgresql://station:Wrong-Pw9@/vorlick?" + host, {"Wrong-Pw9"}, "password"},
        {"a wrong password as a parameter",
         "postgresql:///vorlick?user=station&password=Wrong-Pw9&" + host,
         {"Wrong-Pw9"},
         "password"},
        {"a password with escapes",
         "postgresql://station:W%40rong%2Fpw@/vorlick?" + host,
         {"W%40rong%2Fpw", "W@rong/pw"},
         "password"},
        {"a password libpq cannot decode",
         "postgresql://station:Bad%zzSecret@/vorlick?" + host,
         {"Bad%zzSecret", "zzSecret"},
         "percent"},
        {"a refused TCP port", "postgresql://station:Right-Pw7@127.0.0.1:1/vorlick", {"Right-Pw7"}, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_FALSE(openStore(c.url, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        for (const std::string& secret : c.secrets) EXPECT_EQ(why.find(secret), std::string::npos) << why;
        EXPECT_NE(why.find("***"), std::string::npos) << why;
    }

    // The right one opens the store, which still shows no password.
    const std::string url = "postgresql://station:Right-Pw7@/vorlick?" + host;
    auto store = openOrFail(url);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->describe(), "postgresql://station:***@/vorlick?" + host);
    EXPECT_EQ(store->insert(sampleCheck()).status, InsertStatus::Written);
}

}  // namespace
}  // namespace results
