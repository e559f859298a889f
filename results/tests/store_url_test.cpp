#include "results/store_url.h"

#include <gtest/gtest.h>

#include "results/results_store.h"

namespace results {
namespace {

struct UrlCase {
    const char* text;
    StoreKind kind;
    const char* target;
    const char* redacted;
};

TEST(StoreUrl, RecognisesBothEnginesAndHidesPasswords) {
    const UrlCase cases[] = {
        {"sqlite:results.db", StoreKind::Sqlite, "results.db", "sqlite:results.db"},
        {"sqlite:/srv/station/results.db", StoreKind::Sqlite, "/srv/station/results.db",
         "sqlite:/srv/station/results.db"},
        {"postgresql://line2@db.plant/results", StoreKind::Postgresql, "postgresql://line2@db.plant/results",
         "postgresql://line2@db.plant/results"},
        {"postgresql://line2:s3cret@db.plant:5432/results", StoreKind::Postgresql,
         "postgresql://line2:s3cret@db.plant:5432/results", "postgresql://line2:***@db.plant:5432/results"},
        {"postgres://line2:s3cret@db.plant/results", StoreKind::Postgresql, "postgres://line2:s3cret@db.plant/results",
         "postgres://line2:***@db.plant/results"},
        // An '@' in the password: the last one before the host ends the user part.
        {"postgresql://line2:p@ss@db.plant/results", StoreKind::Postgresql, "postgresql://line2:p@ss@db.plant/results",
         "postgresql://line2:***@db.plant/results"},
        {"postgresql:///results?host=/run/pg&user=line2&password=s3cret&sslmode=require", StoreKind::Postgresql,
         "postgresql:///results?host=/run/pg&user=line2&password=s3cret&sslmode=require",
         "postgresql:///results?host=/run/pg&user=line2&password=***&sslmode=require"},
        // A '?' or '/' after the host is past the user part: a colon there is no password.
        {"postgresql://db.plant/results?options=-c%20a:b@c", StoreKind::Postgresql,
         "postgresql://db.plant/results?options=-c%20a:b@c", "postgresql://db.plant/results?options=-c%20a:b@c"},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        const auto url = parseStoreUrl(c.text, why);
        ASSERT_TRUE(url) << why;
        EXPECT_EQ(url->kind, c.kind);
        EXPECT_EQ(url->target, c.target);
        EXPECT_EQ(url->redacted, c.redacted);
    }
}

TEST(StoreUrl, RefusesWhatNamesNoStoreWithoutShowingThePassword) {
    for (const char* text : {"sqlite:", "mysql://line2:s3cret@db.plant/results", "results.db", "", "SQLITE:results.db",
                             "http://line2:s3cret@db.plant/?password=s3cret"}) {
        SCOPED_TRACE(text);
        std::string why;
        EXPECT_FALSE(parseStoreUrl(text, why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(why.find("s3cret"), std::string::npos) << why;
    }
}

TEST(StoreUrl, AStoreThatCannotBeOpenedIsNamedRedacted) {
    std::string why;
    EXPECT_FALSE(openStore("postgresql://line2:s3cret@db.plant/results", why));
    EXPECT_NE(why.find("postgresql://line2:***@db.plant/results"), std::string::npos) << why;
    EXPECT_EQ(why.find("s3cret"), std::string::npos) << why;
}

}  // namespace
}  // namespace results
