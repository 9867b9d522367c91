/*
 * Checks the policy's header text, its rules for adding sources, the application's own directives
 * and the shared variant under concurrent use. The plain cases build a small policy by hand and
 * compare whole strings; the application's policy is probed through its source lists and its
 * header.
 */
#include "desktop/app_server/content_security_policy.h"

#include <gtest/gtest.h>

#include <thread>

namespace wq {
namespace {

TEST(ContentSecurityPolicyTest, HeaderListsDirectivesAlphabeticallyWithPageHashes) {
  ContentSecurityPolicy policy;
  // Set out of alphabetical order on purpose, so the expected header shows that the map does the
  // sorting.
  policy.set("script-src", {"'self'"});
  policy.set("img-src", {"'self'", "data:"});
  policy.set("base-uri", {"'none'"});
  std::string_view hashes[] = {"'sha256-a='", "'sha256-b='"};
  EXPECT_EQ(policy.header_value(), "base-uri 'none'; img-src 'self' data:; script-src 'self'");
  EXPECT_EQ(policy.header_value(hashes),
            "base-uri 'none'; img-src 'self' data:; script-src 'self' 'sha256-a=' 'sha256-b='");

  EXPECT_TRUE(policy.add_source("img-src", "https://cast.example"));
  EXPECT_TRUE(policy.add_source("img-src", "https://cast.example"));  // kept once
  // Adding to an unset directive must not create it, which the null lookup on the next line
  // confirms.
  EXPECT_FALSE(policy.add_source("connect-src", "http://127.0.0.1:1"));
  EXPECT_EQ(policy.sources("connect-src"), nullptr);
  EXPECT_EQ(*policy.sources("img-src"),
            (std::vector<std::string>{"'self'", "data:", "https://cast.example"}));
}

TEST(ContentSecurityPolicyTest, ApplicationPolicy) {
  auto policy = application_content_security_policy();
  std::string header = policy.header_value();
  // Semicolons stand only between directives, so the count starts at one: ten separators mean
  // eleven directives.
  size_t directives = 1;
  for (char c : header) directives += c == ';';
  EXPECT_EQ(directives, 11u);
  EXPECT_EQ(*policy.sources("script-src"), (std::vector<std::string>{"'self'"}));
  EXPECT_EQ(*policy.sources("style-src"), (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
  auto media = *policy.sources("media-src");
  EXPECT_NE(std::find(media.begin(), media.end(), "http://127.0.0.1:*"), media.end());
  EXPECT_NE(std::find(media.begin(), media.end(), "https://*.twitchcdn.net"), media.end());
  // A page's hashes never reach style-src, where they would turn 'unsafe-inline' off.
  std::string_view hash[] = {"'sha256-x='"};
  // The closing semicolon matters: it shows that nothing follows 'unsafe-inline' in this
  // directive. It is present because worker-src sorts after style-src.
  EXPECT_NE(policy.header_value(hash).find("style-src 'self' 'unsafe-inline';"), std::string::npos);
}

TEST(ContentSecurityPolicyTest, SharedPolicyTakesSourcesWhileRead) {
  SharedContentSecurityPolicy shared(application_content_security_policy());
  std::thread reader([&] {
    for (int i = 0; i < 200; ++i)
      EXPECT_NE(shared.header_value().find("connect-src 'self'"), std::string::npos);
  });
  // Each port differs, so no addition is dropped as a duplicate while the reader keeps building
  // headers.
  for (int i = 0; i < 50; ++i)
    shared.add_source("connect-src", "http://127.0.0.1:" + std::to_string(1000 + i));
  reader.join();
  // The application's policy starts connect-src with four sources, and the fifty distinct ones
  // join them.
  EXPECT_EQ(shared.snapshot().sources("connect-src")->size(), 4u + 50u);
}

}  // namespace
}  // namespace wq
