#include "results/cli/results_cli.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "results/sqlite_store.h"
#include "results/tests/report_fixture.h"

namespace results::cli {
namespace {

using testing::ScratchFolder;

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

Ran run(const std::vector<std::string>& args, const char* envStore = nullptr) {
    std::ostringstream out, err;
    Ran r;
    r.status = results::cli::run(args, out, err, envStore);
    r.out = out.str();
    r.err = err.str();
    return r;
}

class ResultsCli : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        auto store = SqliteStore::open(db_, url_, why);
        ASSERT_TRUE(store) << why;
        ASSERT_NO_FATAL_FAILURE(testing::fillReportFixture(*store));
    }
    // The command with the fixture's store.
    Ran ask(std::vector<std::string> args) {
        args.insert(args.begin() + 1, {"--store", url_});
        return run(args);
    }

    ScratchFolder scratch_;
    std::string db_ = scratch_.file("results.db");
    std::string url_ = "sqlite:" + db_;
};

TEST_F(ResultsCli, PrintsReportsAsTablesAndAsJson) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {{"yield", "--by", "station"},
         "STATION  DEVICES  FIRST-PASS OK  FIRST-PASS YIELD  FINAL OK  FINAL YIELD\n"
         "st1            6              2             33.3%         5        83.3%\n"
         "st2            5              3             60.0%         4        80.0%\n"
         "total         11              5             45.5%         9        81.8%\n"},
        {{"yield", "--by=station", "--json"},
         R"({"from":"0000-01-01T00:00:00Z","to":"9999-12-31T23:59:59Z","by":"station","groups":[)"
         R"({"group":"st1","devices":6,"firstPassOk":2,"firstPassYield":0.3333,"finalOk":5,"finalYield":0.8333},)"
         R"({"group":"st2","devices":5,"firstPassOk":3,"firstPassYield":0.6,"finalOk":4,"finalYield":0.8}],)"
         R"("total":{"devices":11,"firstPassOk":5,"firstPassYield":0.4545,"finalOk":9,"finalYield":0.8182}})"
         "\n"},
        // Days are UTC; the range's end is not in it.
        {{"yield", "--from", "2026-03-02", "--to", "2026-03-03T00:00:00Z"},
         "DAY         DEVICES  FIRST-PASS OK  FIRST-PASS YIELD  FINAL OK  FINAL YIELD\n"
         "2026-03-02        8              3             37.5%         5        62.5%\n"
         "total             8              3             37.5%         5        62.5%\n"},
        {{"yield", "--from", "2027-01-01", "--json"},
         R"({"from":"2027-01-01T00:00:00Z","to":"9999-12-31T23:59:59Z","by":"day","groups":[],)"
         R"("total":{"devices":0,"firstPassOk":0,"firstPassYield":null,"finalOk":0,"finalYield":null}})"
         "\n"},
        {{"pareto"},
         "CODE  COUNT  SHARE  CUMULATIVE\n"
         "E610      4  50.0%       50.0%\n"
         "E201      3  37.5%       87.5%\n"
         "E305      1  12.5%      100.0%\n"},
        {{"pareto", "--by", "product", "--json"},
         R"({"from":"0000-01-01T00:00:00Z","to":"9999-12-31T23:59:59Z","by":"product","codes":[)"
         R"({"group":"0A52","errorCode":"E201","count":3,"share":0.4286},)"
         R"({"group":"0A52","errorCode":"E610","count":3,"share":0.4286},)"
         R"({"group":"0A52","errorCode":"E305","count":1,"share":0.1429},)"
         R"({"group":"0B10","errorCode":"E610","count":1,"share":1.0}]})"
         "\n"},
        {{"history", "SN-A"},
         "START (UTC)           STATION  CHECK  VERDICT  CODE  PRODUCT  LOG FOLDER\n"
         "2026-03-02T08:00:00Z  st1      1-000  OK             0A52     /srv/st1/log/r6_20260302_075500/\n"
         "2026-03-03T11:00:00Z  st2      2-000  OK             0A52     /srv/st2/log/\n"},
        {{"history", "SN-C"},
         "START (UTC)           STATION  CHECK  VERDICT  CODE  PRODUCT  LOG FOLDER\n"
         "2026-03-02T08:10:00Z  st1      3-000  NG       E201  0A52     /srv/st1/log/r6_20260302_075500/\n"
         "2026-03-02T08:11:00Z  st1      3-001  NG       E201  0A52     /srv/st1/log/r6_20260302_075500/\n"},
        {{"history", "SN-Z"}, "no check of serial number 'SN-Z'\n"},
        {{"history", "SN-Z", "--json"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const Ran r = ask(c.args);
        EXPECT_EQ(r.status, kOk) << r.err;
        EXPECT_EQ(r.out, c.expected);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(ResultsCli, ExportsToStandardOutput) {
    const Ran csv = ask({"export", "--from", "2026-03-02T08:21:00Z", "--to", "2026-03-02T08:21:01Z"});
    EXPECT_EQ(csv.status, kOk) << csv.err;
    EXPECT_EQ(
        csv.out,
        "station_id,host,recipe_file,product_id,check_no,retry,serial_number,verdict,error_code,exit_code,"
        "start_utc,end_utc,elapsed_ms,firmware_version,hsync_version,log_folder,detail_csv,record\r\n"
        "st1,st1-pc,/srv/st1/R6_full.ini,0A52,4,0,SN-D,OK,,0,2026-03-02T08:21:00Z,2026-03-02T08:21:00Z,0,0102.07,,"
        "/srv/st1/log/r6_20260302_075500/,/srv/st1/log/r6_20260302_075500/SN-D_4.csv,"
        "\"{\"\"check\"\":4,\"\"retry\"\":0,\"\"verdict\"\":\"\"OK\"\"}\"\r\n");
    const Ran json = ask({"export", "--format", "json"});
    EXPECT_EQ(json.status, kOk) << json.err;
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 20);
}

TEST(ResultsCliUsage, RefusesWhatItCannotDoWithStatusTwoAndSaysWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const Case cases[] = {
        {{}, "usage: vorlick-results COMMAND"},
        {{"frobnicate"}, "vorlick-results: unknown command 'frobnicate'\n"},
        {{"yield", "--by", "week"},
         "vorlick-results yield: --by takes product, station, recipe, hour or day, not 'week'\n"},
        {{"yield", "--from", "tomorrow"}, "vorlick-results yield: --from 'tomorrow' is no time (see --help)\n"},
        {{"yield", "--to"}, "vorlick-results yield: --to needs a value\n"},
        {{"yield", "--colour"}, "vorlick-results yield: unknown option '--colour'\n"},
        {{"pareto", "--by", "day"}, "vorlick-results pareto: --by takes product or station, not 'day'\n"},
        {{"history"}, "vorlick-results history: too few arguments\n"},
        {{"history", "A", "B"}, "vorlick-results history: too many arguments\n"},
        {{"history", ""}, "vorlick-results history: the serial number is empty"},
        {{"export", "--format", "xml"}, "vorlick-results export: --format takes csv or json, not 'xml'\n"},
        {{"ingest", "a.log"}, "vorlick-results ingest: --station-id is required"},
        {{"sync"}, "vorlick-results sync: too few arguments\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const Ran r = run(c.args);
        EXPECT_EQ(r.status, kUsage);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    }
    for (const char* command : {"ingest", "yield", "pareto", "history", "export", "sync"}) {
        const Ran r = run({command, "--help"});
        EXPECT_EQ(r.status, kOk);
        EXPECT_TRUE(r.out.starts_with(std::string("usage: vorlick-results ") + command)) << r.out;
    }
    EXPECT_EQ(run({"--version"}).out, "vorlick-results " VORLICK_VERSION_STRING "\n");
}

TEST(ResultsCliStore, NeverShowsThePasswordOfTheStore) {
    const std::string url = "postgresql://line:s3cret@db.plant/results";
    for (const Ran& r : {run({"yield", "--store", url}), run({"pareto"}, url.c_str())}) {
        EXPECT_EQ(r.status, kFailed);
        EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("postgresql://line:***@db.plant/results"), std::string::npos) << r.err;
    }
    // A store that cannot be opened is a failure, not usage.
    const Ran r = run({"yield", "--store", "sqlite:/no/such/folder/results.db"});
    EXPECT_EQ(r.status, kFailed);
    EXPECT_EQ(r.err,
              "vorlick-results yield: results store sqlite:/no/such/folder/results.db: the folder "
              "/no/such/folder does not exist\n");
}

TEST_F(ResultsCli, IngestsAFileOnceAndSaysWhatItSkipped) {
    const std::string records = scratch_.file("checks.jsonl");
    std::ofstream(records)
        << R"({"check":1,"retry":0,"serialNumber":"SN-X","verdict":"OK","errorCode":null,"exitCode":0,)"
           R"("startTime":"2024/03/05 08:00:00","endTime":"2024/03/05 08:00:27","elapsedSeconds":27.1,"detailCsv":null})"
        << "\n{\"check\":2}\n";
    const std::vector<std::string> args = {"ingest", "--station-id", "st7", "--log-folder", "/srv/st7/log", records};
    const Ran first = ask(args);
    EXPECT_EQ(first.status, kFailed);
    EXPECT_EQ(first.out,
              "1 checks read from 1 of 1 files: 1 written, 0 already in the store, 0 refused, 0 not taken now; 1 lines "
              "skipped\n");
    EXPECT_EQ(first.err, "vorlick-results ingest: " + records + ":2: no valid \"retry\"\n");
    std::vector<std::string> again = args;
    again.push_back("--json");
    const Ran second = ask(again);
    EXPECT_EQ(second.out,
              R"({"files":1,"filesUnread":0,"checks":1,"written":0,"alreadyThere":1,"refused":0,"unavailable":0,)"
              R"("linesSkipped":1})"
              "\n");
    const Ran history = ask({"history", "SN-X", "--json"});
    EXPECT_NE(history.out.find(R"("station_id":"st7")"), std::string::npos) << history.out;
    EXPECT_NE(history.out.find(R"("log_folder":"/srv/st7/log/")"), std::string::npos) << history.out;
}

TEST_F(ResultsCli, SyncForwardsASpoolAndEmptiesIt) {
    const std::string spoolPath = scratch_.file("spool.db");
    const std::vector<CheckResult> fixture = testing::reportFixture();
    CheckResult late = fixture[0];
    late.startUtc = late.endUtc = "2026-03-04T09:00:00Z";
    {
        std::string why;
        auto spool = SqliteStore::open(spoolPath, "sqlite:" + spoolPath, why);
        ASSERT_TRUE(spool) << why;
        const std::vector<CheckResult> spooled = {fixture[0], late};
        for (const InsertResult& r : spool->insertBatch(spooled)) ASSERT_EQ(r.status, InsertStatus::Written);
    }
    const Ran r = ask({"sync", spoolPath});
    EXPECT_EQ(r.status, kOk) << r.err;
    EXPECT_EQ(r.out, "forwarded from " + spoolPath + " to " + url_ +
                         ": 1 written, 1 already in the store, 0 refused (left in the spool)\n");
    EXPECT_EQ(ask({"history", "SN-A"}).out.find("2026-03-04T09:00:00Z") != std::string::npos, true);
    const Ran again = ask({"sync", spoolPath, "--json"});
    EXPECT_EQ(again.out, R"({"written":0,"alreadyThere":0,"refused":0,"stopped":false})"
                         "\n");
    const Ran missing = ask({"sync", scratch_.file("absent.db")});
    EXPECT_EQ(missing.status, kFailed);
    EXPECT_EQ(missing.err, "vorlick-results sync: no spool at " + scratch_.file("absent.db") + "\n");
}

}  // namespace
}  // namespace results::cli
