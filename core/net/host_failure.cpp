#include "core/net/host_failure.h"

#include <array>

namespace wq {

namespace {

// The client's fixed words (client_request.cpp) and where the host goes.
struct KnownWords {
  std::string_view words;
  std::string_view before;  // put in front of the host
  std::string_view after;   // put after it
};

constexpr std::array<KnownWords, 8> kKnown = {{
    {"couldn't connect", "couldn't connect to ", ""},
    {"couldn't find the host", "couldn't find the host ", ""},
    {"no whole answer in time", "", " gave no whole answer in time"},
    {"the server closed the connection without an answer", "", " closed the connection without an answer"},
    {"the connection broke", "the connection to ", " broke"},
    {"the connection closed", "the connection to ", " closed before the end"},
    {"the download stalled", "the download from ", " stalled"},
    {"a redirect from https down to http", "", " redirected from https down to http"},
}};

std::string lower_first(std::string text) {
  // "SSL certificate problem" keeps its capitals; "Could not …" loses the first.
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// "files.example.org", "127.0.0.1:8080": the address up to its path.
std::string shown_host(std::string_view url) {
  const auto scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  return std::string(rest);
}

}  // namespace

std::string failure_at_host(const Error& error, std::string_view url) {
  const std::string host = shown_host(url);
  const std::string& words = error.message();
  // The proxy, not the host, is what wasn't found.
  if (words == "couldn't find the proxy") return words;
  for (const KnownWords& known : kKnown)
    if (words == known.words) return std::string(known.before) + host + std::string(known.after);
  if (words.starts_with("the server answered "))
    return host + " answered " + words.substr(std::string_view("the server answered ").size());
  if (words.starts_with("no answer within ")) return host + " gave " + words;
  if (words.ends_with(" is larger than expected")) return host + " sent more than expected";
  return host + ": " + lower_first(words);
}

std::string connection_sentence(std::string_view couldnt, std::string_view phrase) {
  return std::string(couldnt) + " (" + std::string(phrase) + "). Check the connection and try again.";
}

}  // namespace wq
