/*
 * Feeds hand-built messages to the decoders, with no socket involved. The tests cover calls that
 * are read in full, near misses that must give nothing, and the listening notice, which must not
 * be mistaken for a call or the other way round.
 */
#include "desktop/channel/socket_call.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

// The length field is given apart from the header, so that a test can state a wrong one. Writing
// it with socket_answer_prefix also shows that the prefix and the decoder agree on byte order.
WsMessage binary_call(std::string_view header, std::string_view body, std::uint32_t length_field) {
  std::string payload = socket_answer_prefix(length_field);
  payload += header;
  payload += body;
  return {WsOpcode::binary, payload};
}

TEST(SocketCall, ReadsTextAndBinaryCalls) {
  auto text = decode_socket_call({WsOpcode::text, R"({"id":7,"name":"list_jobs","args":{"a":[1]}})"});
  ASSERT_TRUE(text);
  EXPECT_EQ(text->id, 7u);
  EXPECT_EQ(text->name, "list_jobs");
  EXPECT_FALSE(text->raw);
  EXPECT_EQ(text->args, nlohmann::json::parse(R"({"a":[1]})"));

  // The largest id that fits 32 bits, with null arguments that must come back as an empty object.
  auto no_args = decode_socket_call({WsOpcode::text, R"({"id":4294967295,"name":"x","args":null})"});
  ASSERT_TRUE(no_args);
  EXPECT_EQ(no_args->id, 4294967295u);
  EXPECT_EQ(no_args->args, nlohmann::json::object());

  std::string header = R"({"id":3,"name":"drag_clip","headers":{"Clip":"1,2","n":5}})";
  // The body's size is given outright, since a string made from the bare literal would end at its
  // zero byte. The 0xff shows that a body needn't be valid text.
  auto raw = decode_socket_call(binary_call(header, std::string("\0\xff", 2), header.size()));
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->raw);
  EXPECT_EQ(raw->body, std::string("\0\xff", 2));
  // Names in lower case; values that aren't text are left out.
  EXPECT_EQ(raw->headers, (std::map<std::string, std::string>{{"clip", "1,2"}}));
}

TEST(SocketCall, RefusesWhatIsNotACall) {
  // The texts with a repeated key depend on parse_call_arguments refusing it, inside the arguments
  // as well as at the top; a plain nlohmann parse would accept them.
  const char* texts[] = {
      R"({"name":"x"})",                  // no id
      R"({"id":-1,"name":"x"})",          // not a whole number
      R"({"id":1.5,"name":"x"})",         //
      R"({"id":4294967296,"name":"x"})",  // past 32 bits
      R"({"id":1,"name":""})",            // no name
      R"({"id":1,"name":7})",             //
      R"({"id":1,"id":2,"name":"x"})",    // a key twice
      R"({"id":1,"name":"x","args":{"a":1,"a":2}})",
      R"([1,"x"])",             // not a record
      R"({"id":1,"name":"x")",  // not JSON
  };
  for (const char* text : texts) EXPECT_FALSE(decode_socket_call({WsOpcode::text, text})) << text;

  std::string header = R"({"id":1,"name":"x"})";
  EXPECT_FALSE(decode_socket_call({WsOpcode::binary, "\0\0\0"}));
  // The length reaches one byte past the end of the message, because the body is empty.
  EXPECT_FALSE(decode_socket_call(binary_call(header, "", header.size() + 1)));
  // The header would do as a text call, so only the opcode can be the reason for refusing it.
  EXPECT_FALSE(decode_socket_call({WsOpcode::ping, header}));
}

TEST(SocketCall, ReadsTheListeningNotice) {
  // An empty optional equals neither true nor false, so these also prove that the notice was
  // recognised. The second has spaces around its tokens, which JSON allows.
  EXPECT_EQ(decode_listening({WsOpcode::text, R"({"listening":true})"}), true);
  EXPECT_EQ(decode_listening({WsOpcode::text, R"( {"listening": false} )"}), false);
  // One key that isn't "listening" above all: such a notice was once read
  // with a lookup that threw.
  const char* others[] = {R"({"listening":1})",
                          R"({"listening":true,"id":1})",
                          R"({"id":1,"name":"x"})",
                          "[]",
                          R"({"id":1})",
                          R"({"name":"list_vods"})",
                          R"({"a":1})",
                          R"({"zzz":null})",
                          R"({"Listening":true})",
                          R"({"listening":true,"listening":true})",
                          "{}",
                          "",
                          "true"};
  for (const char* text : others) EXPECT_EQ(decode_listening({WsOpcode::text, text}), std::nullopt) << text;
  // The same text as the first notice above, refused for its opcode alone.
  EXPECT_EQ(decode_listening({WsOpcode::binary, R"({"listening":true})"}), std::nullopt);
}

}  // namespace
}  // namespace wq
