#pragma once
// Where the results go: "sqlite:PATH" (a file, created when missing) or a PostgreSQL URI
// ("postgresql://user:password@host:port/db?…", "postgres://" too). A URL may carry a password,
// so messages only ever show its redacted form.
#include <optional>
#include <string>
#include <string_view>

namespace results {

enum class StoreKind { Sqlite, Postgresql };

struct StoreUrl {
    StoreKind kind = StoreKind::Sqlite;
    // The SQLite file (Sqlite), or the URI as the client library takes it (Postgresql).
    std::string target;
    // The URL with any password replaced by "***": the only form fit for a message or a log.
    std::string redacted;
};

// The URL, or nullopt with the reason (which shows the URL only redacted).
std::optional<StoreUrl> parseStoreUrl(std::string_view text, std::string& why);

// Any text that may hold a URL with a password in its user part ("scheme://user:secret@…") or a
// "password=" parameter, with the secrets replaced by "***".
std::string redactUrl(std::string_view text);

}  // namespace results
