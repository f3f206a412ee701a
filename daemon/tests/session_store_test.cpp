#include <gtest/gtest.h>

#include "state/session_key.hpp"
#include "state/session_store.hpp"
#include "data_dir_env.hpp"

namespace vb {
namespace {

using test::read_all;
using test::write_all;

TradovateCreds creds(std::string name) {
    return TradovateCreds{std::move(name), "pw-secret", "app", "1.0", 42, "sec-secret", "dev-1", false};
}

Auth oauth(std::string token, bool demo) { return OAuthAuth{std::move(token), demo, "tradovate"}; }

// "eyJzdWIiOiIxMjM0NSIsIngiOjF9" is {"sub":"12345","x":1}.
const std::string token_12345 = "hdr.eyJzdWIiOiIxMjM0NSIsIngiOjF9.sig";

TEST(SessionKey, Derivation) {
    struct Case {
        const char* name;
        Auth auth;
        std::string key;
    };
    const Case cases[] = {
        {"password", PasswordAuth{creds("trader1"), "tradovate"}, "tradovate/trader1"},
        {"oauth demo", oauth(token_12345, true), "tradovate/12345/demo"},
        {"oauth live", oauth(token_12345, false), "tradovate/12345/live"},
        {"payload without a second dot", oauth("h.eyJzdWIiOiIxMjM0NSIsIngiOjF9", false), "tradovate/12345/live"},
        {"payload that is not JSON", oauth("a.b", false), "tradovate/ea645399e1e5080a/live"},
        {"padded payload with a text sub", oauth("h.IHsic3ViIjoiYWIifSA=.s", true), "tradovate/ab/demo"},
        {"no dot", oauth("abc", false), "tradovate/ef09e0f4895a251d/live"},
        {"outside the alphabet", oauth("a.b+c", false), "tradovate/" + token_subject("a.b+c") + "/live"},
        {"sub is a number", oauth("a.eyJzdWIiOjEyMzQ1fQ", false), "tradovate/" + token_subject("a.eyJzdWIiOjEyMzQ1fQ") + "/live"},
        {"other broker", OAuthAuth{"opaque-token", true, "ninja"}, "ninja/43b3aba9c8152a28/demo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(session_key_for_auth(c.auth), c.key);
        EXPECT_EQ(session_key_for_auth(c.auth), c.key) << "the same token always gives the same key";
    }
}

TEST(SessionKey, FallbackHashIsSipHash13WithAZeroKey) {
    // Values of a reference SipHash-1-3 (zero key) over the token bytes and 0xFF.
    struct Case {
        std::string token;
        const char* hex;
    };
    const Case cases[] = {
        {"abc", "ef09e0f4895a251d"},
        {"", "30406ea523c53def"},
        {"0123456789abcdef-long-token", "65aab3a10a066f20"},
        {"a.b", "ea645399e1e5080a"},
    };
    for (const auto& c : cases) EXPECT_EQ(token_subject(c.token), c.hex) << c.token;
}

TEST(SessionRecords, ReadingRules) {
    struct Case {
        const char* name;
        const char* text;
        const char* error;  // nullptr: reads
    };
    const Case cases[] = {
        {"no origin reads as confirmed",
         R"({"k": {"auth": {"kind": "o_auth", "access_token": "t", "demo": true}}})", nullptr},
        {"unknown origin", R"({"k": {"auth": {"kind": "o_auth", "access_token": "t", "demo": true}, "origin": "paused"}})",
         "unknown variant `paused`, expected one of `local_pending`, `confirmed`, `adopted`"},
        {"o_auth without demo", R"({"k": {"auth": {"kind": "o_auth", "access_token": "t"}}})", "missing field `demo`"},
        {"no kind", R"({"k": {"auth": {"access_token": "t", "demo": true}}})", "missing field `kind`"},
        {"other kind", R"({"k": {"auth": {"kind": "api_key"}}})", "unknown variant `api_key`, expected `password` or `o_auth`"},
        {"no auth", R"({"k": {"origin": "adopted"}})", "missing field `auth`"},
        {"first missing cred named",
         R"({"k": {"auth": {"kind": "password", "creds": {"name": "n", "app_id": "a", "cid": 1}}}})",
         "missing field `password`"},
        {"cid with a fraction",
         R"({"k": {"auth": {"kind": "password", "creds": {"name": "n", "password": "p", "app_id": "a",
            "app_version": "v", "cid": 1.5, "sec": "s", "device_id": "d"}}}})",
         "invalid type: floating point `1.5`, expected i64"},
        {"duplicate record key",
         R"({"k": {"auth": {"kind": "o_auth", "access_token": "t", "demo": true, "demo": false}}})",
         "duplicate field `demo`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = json::from_text<SessionMap>(c.text);
        if (c.error == nullptr) {
            ASSERT_TRUE(read) << read.error().text();
            EXPECT_EQ(read->at("k").origin, SessionOrigin::confirmed);
        } else {
            ASSERT_FALSE(read);
            EXPECT_TRUE(read.error().message.starts_with(c.error)) << read.error().message;
        }
    }
    auto password = json::from_text<Auth>(R"({"kind": "password", "creds": {"name": "n", "password": "p",
        "app_id": "a", "app_version": "v", "cid": -9223372036854775808, "sec": "s", "device_id": "d"}})");
    ASSERT_TRUE(password) << password.error().text();
    EXPECT_EQ(std::get<PasswordAuth>(*password).broker, "tradovate");
    EXPECT_EQ(json::to_text(*password, json::Layout::compact),
              R"({"kind":"password","creds":{"name":"n","password":"p","app_id":"a","app_version":"v",)"
              R"("cid":-9223372036854775808,"sec":"s","device_id":"d","demo":false},"broker":"tradovate"})");
}

class SessionStore : public ::testing::Test {
protected:
    std::string captured(auto&& action) {
        ::testing::internal::CaptureStderr();
        action();
        return ::testing::internal::GetCapturedStderr();
    }

    test::ScratchDataDir data_{"sessions"};
};

TEST_F(SessionStore, SecretsAreNeverInClearAndReadBack) {
    store_session("tradovate/trader1", PasswordAuth{creds("trader1"), "tradovate"}, SessionOrigin::local_pending, "u1");
    store_session("tradovate/12345/demo", oauth("plain-access-token", true), SessionOrigin::adopted, std::nullopt);
    const std::string text = read_all(session_file_path());
    for (const char* secret : {"pw-secret", "sec-secret", "plain-access-token"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    EXPECT_NE(text.find("\"trader1\""), std::string::npos) << "the login stays readable";
    EXPECT_FALSE(text.ends_with("\n"));
    EXPECT_NE(text.find("\"owner_user_id\": null"), std::string::npos);

    const SessionMap sessions = load_sessions();
    EXPECT_EQ(std::get<PasswordAuth>(sessions.at("tradovate/trader1").auth).creds, creds("trader1"));
    EXPECT_EQ(stored_access_token("tradovate/12345/demo"), "plain-access-token");
    EXPECT_EQ(stored_access_token("tradovate/trader1"), std::nullopt);
    EXPECT_EQ(session_owner("tradovate/trader1"), "u1");
    EXPECT_EQ(session_owner("nobody"), std::nullopt);
}

TEST_F(SessionStore, PlainFileIsReadAndProtectedAtTheNextSave) {
    std::filesystem::create_directories(session_file_path().parent_path());
    write_all(session_file_path(), R"({"tradovate/x/live": {"auth": {"kind": "o_auth", "access_token": "old-plain",
        "demo": false}, "origin": "confirmed", "owner_user_id": "u1"}})");
    EXPECT_EQ(stored_access_token("tradovate/x/live"), "old-plain");
    store_session("tradovate/trader1", PasswordAuth{creds("trader1"), "tradovate"}, SessionOrigin::confirmed, std::nullopt);
    EXPECT_EQ(read_all(session_file_path()).find("old-plain"), std::string::npos);
    EXPECT_EQ(stored_access_token("tradovate/x/live"), "old-plain");
}

TEST_F(SessionStore, OwnerIsKeptWhenNoneIsGiven) {
    const Auth auth = oauth(token_12345, false);
    store_session("k", auth, SessionOrigin::local_pending, "u1");
    store_session("k", auth, SessionOrigin::confirmed, std::nullopt);
    EXPECT_EQ(session_owner("k"), "u1");
    EXPECT_EQ(load_sessions().at("k").origin, SessionOrigin::confirmed);
    store_session("k", auth, SessionOrigin::confirmed, "u2");
    EXPECT_EQ(session_owner("k"), "u2");
}

TEST_F(SessionStore, RemoveWritesOnlyWhenAnEntryGoes) {
    remove_session("absent");
    EXPECT_FALSE(std::filesystem::exists(session_file_path()));
    store_session("k", oauth("t", true), SessionOrigin::confirmed, std::nullopt);
    remove_session("k");
    EXPECT_EQ(read_all(session_file_path()), "{}");
}

TEST_F(SessionStore, KeyMigration) {
    struct Case {
        const char* name;
        bool correct_live_beside;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"old key splits into demo and live", false, {"tradovate/12345/demo", "tradovate/12345/live"}},
        {"a correctly keyed entry wins", true, {"tradovate/12345/demo", "tradovate/12345/live"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionMap file;
        file["tradovate/12345"] = Stored{oauth(token_12345, false), SessionOrigin::adopted, "u1"};
        if (c.correct_live_beside) {
            file["tradovate/12345/live"] = Stored{oauth(token_12345, false), SessionOrigin::local_pending, "u9"};
        }
        save_sessions(file);

        std::vector<std::pair<std::string, Stored>> listed;
        EXPECT_EQ(captured([&] { listed = list_sessions(); }),
                  "[session] migrated pre-split session keys to env-suffixed form\n");
        std::vector<std::string> keys;
        for (const auto& [key, stored] : listed) keys.push_back(key);
        EXPECT_EQ(keys, c.keys);
        const SessionMap stored = load_sessions();
        EXPECT_EQ(stored.size(), 2u);
        EXPECT_TRUE(std::get<OAuthAuth>(stored.at("tradovate/12345/demo").auth).demo);
        EXPECT_EQ(stored.at("tradovate/12345/demo").owner_user_id, "u1");
        EXPECT_EQ(stored.at("tradovate/12345/live").owner_user_id, c.correct_live_beside ? "u9" : "u1");

        const std::string bytes = read_all(session_file_path());
        EXPECT_EQ(captured([] { list_sessions(); }), "");
        EXPECT_EQ(read_all(session_file_path()), bytes);
    }
}

TEST_F(SessionStore, UnparsableFileIsSetAsideBeforeItIsReplaced) {
    std::filesystem::create_directories(session_file_path().parent_path());
    const std::string broken = R"({"k": {"auth": {"kind": "o_auth", "access_token": "t"}}})";
    write_all(session_file_path(), broken);
    std::string log = captured([] { EXPECT_TRUE(load_sessions().empty()); });
    EXPECT_EQ(log, "[session] parse failed (ignoring stale session): missing field `demo` at line 1 column 54\n");
    EXPECT_EQ(read_all(session_file_path()), broken) << "reading leaves the file as it is";

    captured([] { store_session("new", oauth("t2", true), SessionOrigin::confirmed, std::nullopt); });
    EXPECT_EQ(read_all(session_file_path().replace_filename("session.corrupt")), broken);
    EXPECT_EQ(load_sessions().size(), 1u);
}

TEST_F(SessionStore, OneSessionsLookupOpensThatSessionAlone) {
    store_session("a", oauth("a-token", true), SessionOrigin::confirmed, "u1");
    store_session("b", oauth("b-token", true), SessionOrigin::confirmed, "u2");
    // b's secret no longer opens (the map's order puts it second).
    std::string text = read_all(session_file_path());
    const std::size_t sealed = text.find("vbprotected:v1:", text.find("vbprotected:v1:") + 1);
    ASSERT_NE(sealed, std::string::npos);
    text.replace(sealed, text.find('"', sealed) - sealed, "vbprotected:v1:AAAA");
    write_all(session_file_path(), text);

    captured([] { EXPECT_TRUE(load_sessions().empty()) << "a whole read still fails"; });
    EXPECT_EQ(stored_access_token("a"), "a-token");
    EXPECT_EQ(session_owner("a"), "u1");
    captured([] { EXPECT_EQ(stored_access_token("b"), std::nullopt); });
    captured([] { EXPECT_EQ(session_owner("b"), std::nullopt); });
}

}  // namespace
}  // namespace vb
