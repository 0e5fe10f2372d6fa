/*
 * Pins down the exact text an HTTP request is built from: form and query escaping, multipart
 * bodies, header lookup and checks, and status phrases. Expected strings are spelled out byte for
 * byte, so a change in the wire format fails here. The multipart test also puts a real file on
 * disk, because a built body holds a file as a segment with a size and not as bytes in memory.
 */
#include "platform/http/body.hpp"
#include "platform/http/form.hpp"
#include "platform/http/headers.hpp"
#include "platform/http/reason_phrase.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace platform::http {
namespace {

// Escaping works on bytes, not characters: é is the two bytes C3 A9 and gives %C3%A9. The last
// input is built with an explicit length of 3, since a plain literal would end at its leading zero
// byte.
TEST(FormEncoding, EscapesLikeTheFormSerializer) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"AZaz09*-._", "AZaz09*-._"},
      {"a b", "a+b"},
      {"a/b", "a%2Fb"},
      {"~!'()", "%7E%21%27%28%29"},
      {"+&=%", "%2B%26%3D%25"},
      {"é", "%C3%A9"},
      {std::string("\0\r\n", 3), "%00%0D%0A"},
  };
  for (const auto& c : cases) EXPECT_EQ(form_escape(c.in), c.out) << c.in;
}

TEST(FormEncoding, EncodesPairsInOrderAndAppendsQueries) {
  FormFields f{{"q", "iron man"}, {"page size", "2"}, {"path", ""}};
  EXPECT_EQ(form_encode(f), "q=iron+man&page+size=2&path=");
  EXPECT_EQ(with_query("https://h/x", f), "https://h/x?q=iron+man&page+size=2&path=");
  // The address already has a query, so the new pair joins with & instead of ?, and it goes in
  // before #frag because a fragment must stay last.
  EXPECT_EQ(with_query("https://h/x?a=1#frag", {{"b", "2"}}), "https://h/x?a=1&b=2#frag");
  EXPECT_EQ(with_query("https://h/x", {}), "https://h/x");
  auto body = Body::form({{"client_id", "c d"}});
  EXPECT_EQ(body.content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(body.segments.at(0).bytes, "client_id=c+d");
}

TEST(MultipartEncoding, EscapesQuotesAndLineBreaksInNames) {
  EXPECT_EQ(multipart_escape("plain name.jar"), "plain name.jar");
  // A raw quote would end the quoted name early and a raw line break would end the header line, so
  // both are escaped.
  EXPECT_EQ(multipart_escape("a\"b\r\nc"), "a%22b%0D%0Ac");
  EXPECT_EQ(multipart_escape("100% ok"), "100% ok");
}

TEST(MultipartEncoding, WritesPartsWithoutContentTypesAndStreamsFiles) {
  auto dir = std::filesystem::temp_directory_path() / ("mp-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "pic.png", std::ios::binary) << "PNGDATA"; }
  Multipart mp("BOUND");
  mp.file("file", dir / "pic.png", "my\"pic.png").text("name", "Le serveur").file_bytes("icon", "XY", "i.png");
  auto body = mp.build();
  ASSERT_TRUE(body) << error_string(body.error());
  EXPECT_EQ(body->content_type, "multipart/form-data; boundary=BOUND");
  std::string flat;
  // A file segment is flattened to a marker with its size, so that one string shows the order of
  // all segments.
  for (const auto& s : body->segments) flat += s.file ? "<FILE " + std::to_string(s.file_size) + ">" : s.bytes;
  EXPECT_EQ(flat,
            "--BOUND\r\nContent-Disposition: form-data; name=\"file\"; filename=\"my%22pic.png\"\r\n\r\n"
            "<FILE 7>\r\n"
            "--BOUND\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nLe serveur\r\n"
            "--BOUND\r\nContent-Disposition: form-data; name=\"icon\"; filename=\"i.png\"\r\n\r\nXY\r\n"
            "--BOUND--\r\n");
  // The marker <FILE 7> takes 8 characters in the flat text but stands for the 7 bytes of PNGDATA,
  // hence minus 8 plus 7.
  EXPECT_EQ(body->size(), flat.size() - std::string("<FILE 7>").size() + 7);

  Multipart missing("B");
  // An absent file is reported by build(), not by file(), whose calls can therefore be chained.
  missing.file("file", dir / "absent.bin", "absent.bin");
  EXPECT_FALSE(missing.build());
  EXPECT_NE(Multipart().boundary(), Multipart().boundary());
  std::filesystem::remove_all(dir);
}

TEST(Headers, LookupIgnoresCaseAndKeepsEveryValue) {
  Headers h{{"Set-Cookie", "a=1"}, {"content-type", "text/plain"}, {"set-cookie", "b=2"}};
  EXPECT_EQ(h.get("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(h.get_all("Set-Cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_FALSE(h.get("Date"));
  // Setting replaces both earlier cookies, however their names were spelled.
  h.set("SET-COOKIE", "c=3");
  EXPECT_EQ(h.get_all("set-cookie"), (std::vector<std::string>{"c=3"}));
}

TEST(Headers, RefusesLineBreaksAndBadNames) {
  struct Case {
    std::string name, value;
    bool ok;
  } cases[] = {
      {"Authorization", "Bearer abc", true},
      {"x-api-key", "", true},
      {"X-Test", "a\r\nInjected: 1", false},
      {"X-Test", "a\nb", false},
      {"X-Test", "a\rb", false},
      {"X-Test", std::string("a\0b", 3), false},
      {"Bad Name", "v", false},
      {"Bad:Name", "v", false},
      {"", "v", false},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_header(c.name, c.value).has_value(), c.ok) << c.name;
}

TEST(ReasonPhrase, KnowsTheStandardPhrases) {
  struct Case {
    int code;
    std::optional<std::string_view> phrase;
  } cases[] = {
      {200, "OK"},
      {204, "No Content"},
      {302, "Found"},
      {401, "Unauthorized"},
      {404, "Not Found"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {425, "Too Early"},
      {429, "Too Many Requests"},
      {451, "Unavailable For Legal Reasons"},
      {503, "Service Unavailable"},
      {511, "Network Authentication Required"},
      {299, std::nullopt},
      {420, std::nullopt},
      {0, std::nullopt},
      {999, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(reason_phrase(c.code), c.phrase) << c.code;
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(520), "520 <unknown status code>");
}

}  // namespace
}  // namespace platform::http
