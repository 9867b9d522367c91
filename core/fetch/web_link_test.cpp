/*
 * Feeds links to `check_web_link` and addresses to `is_public_address`, and compares the answers
 * with tables of expected results. The `WebLinkTest` fixture puts its own name table behind the
 * process's resolver, so a verdict on a host name depends on that table and not on the machine's
 * network. The same resolver notes each name it is asked for, which lets a test prove that a link
 * was refused before a lookup. The address ranges are tested separately, without the fixture,
 * since they need no names.
 */
#include "core/fetch/web_link.h"

#include <gtest/gtest.h>

#include <map>

namespace wq {
namespace {

const IpAddress kPublic = IpAddress::v4_of(93, 184, 216, 34);

// Names that tests resolve without the machine's name service.
class WebLinkTest : public ::testing::Test {
 protected:
  // The resolver set here captures `this`, so it may be called only while the fixture lives;
  // `TearDown` has to replace it.
  void SetUp() override {
    set_name_resolver([this](const std::string& host) -> std::optional<std::vector<IpAddress>> {
      // Noted before the table is searched, so names that fail to resolve are counted as lookups
      // too.
      looked_up.push_back(host);
      const std::map<std::string, std::vector<std::string>> names = {
          {"example.com", {"93.184.216.34", "2606:2800:220:1::1"}},
          {"xn--bcher-kva.de", {"93.184.216.34"}},
          {"a_b.example", {"93.184.216.34"}},
          {"sneaky.example", {"93.184.216.34", "10.1.2.3"}},
          {"mapped.example", {"::ffff:127.0.0.1"}},
          {"nat64.example", {"64:ff9b::c0a8:101"}},
          {"linklocal.example", {"fe80::1"}},
      };
      // No entry means a failed lookup, which the link check reports as `kHostNotFound`.
      // "intranet" has no entry either, yet its case expects the local refusal, so a name without
      // a dot has to be refused before a failed lookup could decide the answer.
      const auto found = names.find(host);
      if (found == names.end()) return std::nullopt;
      std::vector<IpAddress> addresses;
      // The parse result is used unchecked, so an address added to the table must be one that
      // `IpAddress::parse` accepts.
      for (const auto& text : found->second) addresses.push_back(*IpAddress::parse(text));
      return addresses;
    });
  }
  void TearDown() override { set_name_resolver({}); }
  std::vector<std::string> looked_up;
};

// One link with its outcome. `not_public` is compared only for refused links, so passing cases
// leave it alone.
struct LinkCase {
  std::string link;
  std::string expected;  // the normalized link, or the refusal's sentence
  bool passes;
  // True suits most refusals; the link without "://" and the name that can't be found set it to
  // false, because those are plain failures.
  bool not_public = true;
};

// Some numeric hosts are loopback in disguise: 2130706433 is 127 * 2^24 + 1, 0177 is octal for
// 127, and 0x7f.1 fills the missing parts with zeros, so each stands for 127.0.0.1.
// "sneaky.example" gives one public and one private address, and the private one is enough to
// refuse it. For ports, up to five digits pass even above 65535 (99999), while six digits, no
// digits or a letter make the text no link.
TEST_F(WebLinkTest, NormalizesOrRefusesEachLink) {
  const std::string not_link(kNotALink), web_only(kWebLinksOnly), local(kLocalLinkRefused);
  const std::vector<LinkCase> cases = {
      {"HTTPS://Example.COM./Path?Q=1#Frag", "HTTPS://example.com/Path?Q=1#Frag", true},
      {"http://example.com", "http://example.com", true},
      {"https://user:pw@example.com:99999/x", "https://user:pw@example.com:99999/x", true},
      {"https://example.com:65536", "https://example.com:65536", true},
      {"https://Bücher.de/buch", "https://xn--bcher-kva.de/buch", true},
      {"https://a_b.example/", "https://a_b.example/", true},
      {"https://[2606:2800:220:1::1]:8443/v", "https://[2606:2800:220:1::1]:8443/v", true},
      {"https://100.128.0.1/", "https://100.128.0.1/", true},
      {"https://224.0.0.1/", local, false},  // a group address
      {"https://[ff02::1]/", local, false},
      {"example.com/video", not_link, false, false},
      {" https://example.com", web_only, false},
      {"ftp://example.com/file", web_only, false},
      {"javascript://example.com", web_only, false},
      {"https://exa mple.com/", not_link, false},
      {"https://example.com\\@evil/", not_link, false},
      {"https://exam\u00a0ple.com/", not_link, false},
      {"https://ex%41mple.com/", not_link, false},
      {"https://example.com:/", not_link, false},
      {"https://example.com:123456/", not_link, false},
      {"https://example.com:8a/", not_link, false},
      {"https:///path", not_link, false},
      {"https://[::1/", not_link, false},
      {"https://[fe80::1%25eth0]/", not_link, false},
      {"https://[1.2.3.4]/", not_link, false},
      {"https://-bad-.example/", not_link, false},
      {"https://localhost/", local, false},
      {"https://LOCALHOST./", local, false},
      {"https://printer.local/", local, false},
      {"https://x.home.arpa/", local, false},
      {"https://app.internal/", local, false},
      {"https://box.lan/", local, false},
      {"https://api.localhost/", local, false},
      {"https://127.0.0.1/", local, false},
      {"https://10.0.0.1:8080/", local, false},
      {"https://169.254.169.254/latest/meta-data", local, false},
      {"https://192.168.1.1/", local, false},
      {"https://172.31.0.1/", local, false},
      {"https://100.64.0.1/", local, false},
      {"https://0.0.0.0/", local, false},
      {"https://255.255.255.255/", local, false},
      {"https://2130706433/", local, false},
      {"https://0177.0.0.1/", local, false},
      {"https://0x7f.1/", local, false},
      {"https://[::FFFF:7F00:1]/", local, false},
      {"https://user@[::ffff:7f00:1]/", local, false},
      {"https://[2002:c000:201::1]/", local, false},
      {"https://[::1]/", local, false},
      {"https://[fd00::5]/", local, false},
      {"https://sneaky.example/", local, false},
      {"https://mapped.example/", local, false},
      {"https://nat64.example/", local, false},
      {"https://linklocal.example/", local, false},
      {"https://intranet/", local, false},
      {"https://nowhere.example/", std::string(kHostNotFound), false, false},
  };
  // A failed ASSERT ends the whole test, so later cases don't run; the trace names the link at
  // which it stopped.
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.link);
    const auto checked = check_web_link(c.link);
    if (c.passes) {
      ASSERT_TRUE(checked) << checked.error().text();
      EXPECT_EQ(*checked, c.expected);
    } else {
      ASSERT_FALSE(checked) << *checked;
      EXPECT_EQ(checked.error().text(), c.expected);
      EXPECT_EQ(checked.error().is_not_public(), c.not_public);
    }
  }
}

// Proves through `looked_up` that a local name or a numeric address is judged from its text alone.
TEST_F(WebLinkTest, LocalNamesAndAddressesAreRefusedWithoutALookup) {
  for (const char* link :
       {"https://printer.local/", "https://localhost/", "https://127.0.0.1/", "https://[::1]/"})
    EXPECT_FALSE(check_web_link(link));
  // Has to come before the next link is checked, because that one does add a name.
  EXPECT_TRUE(looked_up.empty());
  // The link's own port plays no part in the lookup.
  ASSERT_TRUE(check_web_link("https://example.com:8443/"));
  // Comparing the whole list also proves that one check asks for the name just once.
  EXPECT_EQ(looked_up, std::vector<std::string>{"example.com"});
}

TEST(PublicAddress, JudgesEachRange) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"8.8.8.8", true},
      {"100.63.255.255", true},
      {"100.128.0.0", true},
      {"172.15.255.255", true},
      {"172.32.0.0", true},
      {"198.17.255.255", true},
      {"198.20.0.0", true},
      {"192.0.0.1", true},
      {"223.255.255.255", true},
      {"224.0.0.1", false},  // multicast
      {"239.255.255.250", false},
      {"239.255.255.255", false},
      {"0.1.2.3", false},
      {"10.255.255.255", false},
      {"100.127.0.1", false},
      {"127.8.8.8", false},
      {"169.254.0.1", false},
      {"172.16.0.1", false},
      {"192.0.2.200", false},
      {"192.168.0.1", false},
      {"198.51.100.7", false},
      {"203.0.113.9", false},
      {"198.18.0.1", false},  // benchmarking
      {"198.19.255.255", false},
      {"240.0.0.1", false},  // reserved
      {"255.255.255.254", false},
      {"255.255.255.255", false},
      {"2001:4860::8888", true},
      {"ff02::1", false},  // multicast
      {"ff0e::1", false},
      {"fe00::1", false},
      {"100::1", false},   // discard only
      {"4000::1", false},  // not yet given out
      {"2c0f:fb50::1", true},
      {"2001:db7:ffff::1", true},
      {"2001:db9::1", true},
      {"2001:db8::1", false},  // documentation
      {"2001:db8:ffff::1", false},
      {"::ffff:198.18.0.1", false},
      {"::ffff:240.0.0.1", false},
      {"::ffff:8.8.8.8", true},
      {"::ffff:10.0.0.1", false},
      {"64:ff9b::808:808", true},
      {"64:ff9b::a00:1", false},
      {"::8.8.8.8", true},
      {"::10.0.0.1", false},
      {"2002:808:808::1", true},
      {"2002:a00:1::1", false},
      {"::1", false},
      {"::", false},
      {"fc00::1", false},
      {"fdff::1", false},
      {"fe80::1", false},
      {"fec0::1", false},
      {"feff::1", false},
      {"ff00::1", false},
  };
  for (const auto& [text, expected] : cases) {
    const auto address = IpAddress::parse(text);
    ASSERT_TRUE(address) << text;
    EXPECT_EQ(is_public_address(*address), expected) << text;
  }
}

}  // namespace
}  // namespace wq
