#include "results/results_writer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "results/results_spool.h"
#include "results/sqlite_db.h"

namespace results {
namespace {

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorlick-writer-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A store the test scripts: reachable or not, refusing some serial numbers, losing the answer to
// a write it committed, or hanging in a write until released.
struct FakeServer {
    std::mutex mutex;
    std::condition_variable released;
    std::vector<CheckResult> rows;
    std::set<std::string> refusedSerials;
    std::vector<std::string> attempts;  // serial numbers, one per insert tried
    bool down = false;
    bool loseNextAnswer = false;
    bool hang = false;

    std::vector<int> checkNumbers() {
        const std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> numbers;
        for (const CheckResult& c : rows) numbers.push_back(c.checkNo);
        return numbers;
    }
    void set(bool FakeServer::*flag, bool value) {
        const std::lock_guard<std::mutex> lock(mutex);
        this->*flag = value;
        released.notify_all();
    }
};

class FakeStore final : public ResultsStore {
public:
    explicit FakeStore(std::shared_ptr<FakeServer> server) : server_(std::move(server)) {}

    InsertResult insert(const CheckResult& check) override {
        std::unique_lock<std::mutex> lock(server_->mutex);
        server_->released.wait(lock, [this] { return !server_->hang; });
        server_->attempts.push_back(check.serialNumber);
        if (server_->down) return {InsertStatus::Unavailable, "server closed the connection unexpectedly"};
        if (server_->refusedSerials.count(check.serialNumber) > 0)
            return {InsertStatus::Rejected, "CHECK constraint failed: serial_number_length"};
        for (const CheckResult& row : server_->rows)
            if (row.stationId == check.stationId && row.logFolder == check.logFolder && row.checkNo == check.checkNo &&
                row.retry == check.retry && row.startUtc == check.startUtc)
                return {InsertStatus::AlreadyThere, {}};
        server_->rows.push_back(check);
        if (server_->loseNextAnswer) {
            server_->loseNextAnswer = false;
            return {InsertStatus::Unavailable, "server closed the connection unexpectedly"};
        }
        return {InsertStatus::Written, {}};
    }
    bool history(std::string_view, std::vector<CheckResult>&, std::string& why) override {
        why = "not in this fake";
        return false;
    }
    bool select(std::string_view, std::span<const std::string>, const std::function<void(const Row&)>&,
                std::string& why) override {
        why = "not in this fake";
        return false;
    }
    int schemaVersion() const override { return kSchemaVersion; }
    const std::string& describe() const override { return name_; }

private:
    std::shared_ptr<FakeServer> server_;
    std::string name_ = "fake";
};

constexpr const char* kUrl = "postgresql://line:s3cret@plant-db/results";

CheckResult check(int number, const std::string& serial = {}) {
    CheckResult c;
    c.stationId = "line2-st04";
    c.host = "st04";
    c.recipeFile = "recipe/0A52.ini";
    c.productId = "0A52";
    c.checkNo = number;
    c.serialNumber = serial.empty() ? "SN" + std::to_string(number) : serial;
    c.verdict = "OK";
    c.startUtc = "2026-03-02T08:15:04Z";
    c.endUtc = "2026-03-02T08:15:31Z";
    c.elapsedMs = 27000;
    c.logFolder = "/srv/station/log/20260302_081000/";
    c.recordJson = "{\"check\":" + std::to_string(number) + "}";
    return c;
}

std::int64_t countRows(const std::string& path, const char* table) {
    sqlite::Database db;
    std::string why;
    if (!db.open(path, why)) return -1;
    sqlite::Statement s = db.prepare(std::string("SELECT count(*) FROM ") + table, why);
    if (!s || s.step() != SQLITE_ROW) return -1;
    return s.columnInt(0);
}

class WriterTest : public ::testing::Test {
protected:
    static constexpr std::uint64_t kLongestRetryMs = 8000;

    std::unique_ptr<ResultsWriter> start(const std::string& spool = {}) {
        WriterSettings s;
        s.url = kUrl;
        s.spoolPath = spool.empty() ? spoolPath : spool;
        s.clock = &clock;
        s.firstRetryMs = 1000;
        s.longestRetryMs = kLongestRetryMs;
        s.openStore = [server = server](std::string& why) -> std::unique_ptr<ResultsStore> {
            const std::lock_guard<std::mutex> lock(server->mutex);
            if (server->down) {
                why = std::string("results store postgresql://line:***@plant-db/results: connection to ") + kUrl +
                      " refused\n\tIs the server running?\n";
                return nullptr;
            }
            return std::make_unique<FakeStore>(server);
        };
        return std::make_unique<ResultsWriter>(s);
    }
    void settle(ResultsWriter& w) { ASSERT_TRUE(w.waitIdle()); }
    // The retry is due (on the test's clock); the writer looks again.
    void retry(ResultsWriter& w) {
        clock.advance(kLongestRetryMs);
        w.wake();
        settle(w);
    }
    // The messages so far, none of which may show the password.
    std::vector<std::string> messages(ResultsWriter& w) {
        std::vector<std::string> m = w.takeMessages();
        for (const std::string& text : m) EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
        said.insert(said.end(), m.begin(), m.end());
        return m;
    }

    ScratchDir dir;
    std::string spoolPath = dir.file(kSpoolFileName);
    platform::VirtualClock clock;
    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
    std::vector<std::string> said;
};

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST_F(WriterTest, AReachableStoreTakesEachCheckInOrderAndNoSpoolIsMade) {
    auto w = start();
    for (int n = 1; n <= 3; ++n) w->submit(check(n));
    settle(*w);
    EXPECT_EQ(server->checkNumbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(w->counts().written, 3u);
    EXPECT_TRUE(messages(*w).empty());
    EXPECT_FALSE(std::filesystem::exists(spoolPath));
    EXPECT_EQ(w->close(std::chrono::seconds(10)).lost, 0u);
}

TEST_F(WriterTest, AnOutageIsSpooledSaidOnceAndForwardedInOrderWhenTheStoreIsBack) {
    server->down = true;
    auto w = start();
    for (int n = 1; n <= 3; ++n) w->submit(check(n));
    settle(*w);
    std::vector<std::string> m = messages(*w);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0],
              "Results store postgresql://line:***@plant-db/results unreachable (connection to "
              "postgresql://line:***@plant-db/results refused Is the server running?): spooling checks to " +
                  spoolPath);
    EXPECT_EQ(w->counts().spooled, 3u);
    EXPECT_EQ(countRows(spoolPath, "checks"), 3);

    // Retries that fail and checks that keep coming say nothing more.
    retry(*w);
    w->submit(check(4));
    w->submit(check(5));
    retry(*w);
    EXPECT_TRUE(messages(*w).empty());
    EXPECT_EQ(w->counts().spooled, 5u);

    server->set(&FakeServer::down, false);
    w->submit(check(6));  // spooled too: the retry is not due yet
    settle(*w);
    retry(*w);
    EXPECT_EQ(server->checkNumbers(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    m = messages(*w);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], "Results store postgresql://line:***@plant-db/results: caught up, 6 spooled checks written");
    EXPECT_EQ(countRows(spoolPath, "checks"), 0);
    EXPECT_EQ(w->counts().written, 6u);

    // The next outage is said again, once.
    server->set(&FakeServer::down, true);
    w->submit(check(7));
    w->submit(check(8));
    settle(*w);
    m = messages(*w);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(startsWith(m[0], "Results store postgresql://line:***@plant-db/results unreachable")) << m[0];
}

TEST_F(WriterTest, ACheckTheStoreCommittedButDidNotConfirmIsCountedOnce) {
    server->loseNextAnswer = true;
    auto w = start();
    w->submit(check(1));
    settle(*w);
    EXPECT_EQ(w->counts().spooled, 1u);
    EXPECT_EQ(w->counts().written, 0u);

    retry(*w);
    EXPECT_EQ(server->checkNumbers(), (std::vector<int>{1}));
    EXPECT_EQ(w->counts().written, 1u);
    EXPECT_EQ(w->counts().spooled, 0u);
    EXPECT_EQ(countRows(spoolPath, "checks"), 0);
    const std::vector<std::string> m = messages(*w);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1], "Results store postgresql://line:***@plant-db/results: caught up, 1 spooled check written");
}

TEST_F(WriterTest, ARefusedCheckIsKeptAndReportedOnceAndNeverRetried) {
    const std::string tooLong(80, '7');
    server->refusedSerials = {"BAD", tooLong};
    auto w = start();
    w->submit(check(1));
    w->submit(check(2, "BAD"));
    w->submit(check(3));
    settle(*w);
    EXPECT_EQ(server->checkNumbers(), (std::vector<int>{1, 3}));
    std::vector<std::string> m = messages(*w);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0],
              "Results store postgresql://line:***@plant-db/results refused check 2 of BAD: CHECK constraint "
              "failed: serial_number_length; kept in " +
                  spoolPath + " (refused)");

    // Spooled during an outage, a serial number no store takes is refused by the spool itself and
    // kept the same way.
    server->set(&FakeServer::down, true);
    w->submit(check(4, tooLong));
    w->submit(check(5));
    settle(*w);
    server->set(&FakeServer::down, false);
    retry(*w);
    retry(*w);
    EXPECT_EQ(server->checkNumbers(), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(w->counts().refused, 2u);
    EXPECT_EQ(countRows(spoolPath, "refused"), 2);
    EXPECT_EQ(countRows(spoolPath, "checks"), 0);
    {
        const std::lock_guard<std::mutex> lock(server->mutex);
        EXPECT_EQ(std::count(server->attempts.begin(), server->attempts.end(), "BAD"), 1);
    }
    m = messages(*w);
    EXPECT_EQ(
        std::count_if(m.begin(), m.end(), [](const std::string& t) { return t.find("refused check 4") != t.npos; }), 1);
}

TEST_F(WriterTest, ASpoolDeletedWhileRunningIsMadeAnewWithItsChecks) {
    server->down = true;
    auto w = start();
    w->submit(check(1));
    w->submit(check(2));
    settle(*w);
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(spoolPath + suffix);
    w->submit(check(3));
    settle(*w);
    std::vector<std::string> m = messages(*w);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1], "Spool " + spoolPath + " was deleted: made anew, its 2 checks kept");
    EXPECT_EQ(countRows(spoolPath, "checks"), 3);

    server->set(&FakeServer::down, false);
    retry(*w);
    EXPECT_EQ(server->checkNumbers(), (std::vector<int>{1, 2, 3}));
}

TEST_F(WriterTest, AnUnusableSpoolHoldsTheChecksInMemoryAndSaysSoLoudly) {
    // A folder where the spool file should be: unusable even for root.
    std::filesystem::create_directory(spoolPath);
    server->down = true;
    auto w = start();
    w->submit(check(1));
    w->submit(check(2, "BAD"));
    settle(*w);
    std::vector<std::string> m = messages(*w);
    ASSERT_EQ(m.size(), 2u);
    const auto saying = [&m](const std::string& prefix) {
        return std::count_if(m.begin(), m.end(), [&](const std::string& t) { return startsWith(t, prefix); });
    };
    EXPECT_EQ(saying("RESULTS AT RISK: spool " + spoolPath + " unusable ("), 1);
    EXPECT_EQ(saying("Results store postgresql://line:***@plant-db/results unreachable"), 1);
    EXPECT_EQ(w->counts().held, 2u);

    server->refusedSerials = {"BAD"};
    server->set(&FakeServer::down, false);
    retry(*w);
    EXPECT_EQ(server->checkNumbers(), (std::vector<int>{1}));
    EXPECT_EQ(w->counts().held, 0u);
    EXPECT_EQ(w->counts().written, 1u);
    // The refused one has nowhere to be kept but memory: at close it is counted as lost.
    const WriterClose closed = w->close(std::chrono::seconds(10));
    EXPECT_EQ(closed.lost, 1u);
    m = messages(*w);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.back(),
              "RESULTS NOT SAVED: 1 check reached neither the results store "
              "postgresql://line:***@plant-db/results nor the spool " +
                  spoolPath);
}

TEST_F(WriterTest, AtCloseWhatTheStoreDoesNotTakeIsInTheSpoolAndTheNextRunForwardsIt) {
    server->down = true;
    {
        auto w = start();
        w->submit(check(1));
        w->submit(check(2));
        const WriterClose closed = w->close(std::chrono::seconds(10));
        EXPECT_EQ(closed.lost, 0u);
        EXPECT_EQ(closed.counts.spooled, 2u);
        const std::vector<std::string> m = messages(*w);
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m.back(), "Results store postgresql://line:***@plant-db/results: 2 checks wait in " + spoolPath +
                                " until the station next reaches the store");
    }
    server->set(&FakeServer::down, false);
    auto w = start();
    w->submit(check(3));
    settle(*w);
    EXPECT_EQ(server->checkNumbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(countRows(spoolPath, "checks"), 0);
    const std::vector<std::string> m = messages(*w);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], "Results store postgresql://line:***@plant-db/results: caught up, 2 spooled checks written");
}

TEST_F(WriterTest, AStoreThatHangsAtCloseLeavesItsChecksInTheSpoolAndEachOneIsWrittenOnce) {
    server->hang = true;
    {
        auto w = start();
        w->submit(check(1));
        w->submit(check(2));
        const WriterClose closed = w->close(std::chrono::milliseconds(200));
        EXPECT_EQ(closed.lost, 0u);
        EXPECT_EQ(countRows(spoolPath, "checks"), 2);
        // The store call comes back after the writer is gone.
        server->set(&FakeServer::hang, false);
    }
    auto w = start();
    settle(*w);
    retry(*w);
    EXPECT_EQ(server->checkNumbers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(countRows(spoolPath, "checks"), 0);
}

}  // namespace
}  // namespace results
