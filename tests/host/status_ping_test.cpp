/*
 * Exercises the status ping from single bytes up to the fetch_status command. The first tests feed
 * bytes and documents straight to the encoders and decoders; the later ones run whole exchanges
 * against fake servers on loopback. Those mostly go through ping(), which blocks until
 * fetch_status ends and gives the record as JSON text. The resolver in the StatusOptions decides
 * which address a name leads to, so no test needs DNS. A failed exchange shows only as the offline
 * record, whatever step broke.
 */
#include "host/status_ping.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "app/dispatcher.hpp"
#include "app/fake_app.hpp"
#include "commands/command_list.hpp"
#include "fakes/dropping_listener.hpp"
#include "fakes/fake_game_server.hpp"
#include "platform/json/json.hpp"

namespace tarnavel::host {
namespace {

namespace json = platform::json;
using namespace std::chrono_literals;
using boost::asio::ip::tcp;
using fakes::FakeGameServer;
using fakes::GameScript;
using fakes::status_frame;

// The one answer for each failed exchange. The unknown members are written as null and not left
// out, and the comparison is on text, so their order counts too.
const std::string kOffline =
    R"({"online":false,"players":null,"maxPlayers":null,"motd":null,"pingMs":null,"playerSample":null})";

std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// Brings wire bytes into the form in which the fake server records what it received.
std::string text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Every name resolves to `port` on the loopback address; "unknown.test" does not resolve.
Resolver loopback_resolver(std::uint16_t port, std::string address = "127.0.0.1") {
  // The port asked for is ignored, so a test can ask for 25565 and still reach the fake. The
  // captures live in the closure and not in the coroutine's frame, so the resolver must outlive
  // the task it returns.
  return [port, address](std::string host,
                         std::uint16_t) -> platform::runtime::Task<platform::Result<std::vector<tcp::endpoint>>> {
    if (host == "unknown.test") co_return platform::fail("no such name");
    co_return std::vector<tcp::endpoint>{tcp::endpoint(boost::asio::ip::make_address(address), port)};
  };
}

// Limits short enough that a server which hangs costs a test well under a second per read. Tests
// that expect an online answer from a slow exchange raise them again.
StatusOptions fast(Resolver resolve) {
  StatusOptions o;
  o.resolve = std::move(resolve);
  o.connect_limit = 1s;
  o.limits.per_byte = 300ms;
  o.limits.per_body = 300ms;
  return o;
}

// The coroutine is run to its end before this returns, so the reference to address stays valid
// throughout.
std::string ping(const std::string& address, std::uint16_t port, StatusOptions options) {
  return serialize_server_status(platform::runtime::block_on(fetch_status(address, port, std::move(options))));
}

// A port nothing listens on.
std::uint16_t closed_port() {
  boost::asio::io_context ctx;
  // Port 0 lets the kernel choose a free port. The acceptor closes on return, after which a
  // connect to that port is refused.
  tcp::acceptor a(ctx, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

TEST(VarInt, EncodesAndDecodesTheTable) {
  struct Case {
    std::uint32_t value;
    std::vector<std::uint8_t> wire;
  };
  // Each byte holds seven bits, lowest group first, and its top bit says that more follow. 760 is
  // 5 * 128 + 120, so it becomes 120 + 0x80 = 0xF8 and then 0x05.
  const Case cases[] = {
      {0, bytes({0x00})},
      {127, bytes({0x7F})},
      {128, bytes({0x80, 0x01})},
      {760, bytes({0xF8, 0x05})},
      {2147483647, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x07})},
      {0xFFFFFFFF, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<std::uint8_t> out;
    write_varint(out, c.value);
    EXPECT_EQ(out, c.wire);
    std::vector<std::uint8_t> in = c.wire;
    in.push_back(0x55);  // what follows is left alone
    std::size_t cursor = 0;
    auto v = decode_varint(in, cursor);
    ASSERT_TRUE(v.has_value());
    // The decoder gives a signed number, so 0xFFFFFFFF comes back as -1 and is cast before the
    // comparison.
    EXPECT_EQ(static_cast<std::uint32_t>(*v), c.value);
    EXPECT_EQ(cursor, c.wire.size());
  }
}

TEST(VarInt, DropsHighBitsOfTheFifthByteAndReportsBadInput) {
  std::size_t cursor = 0;
  // Four bytes give 28 bits, so only the low four bits of the fifth still fit into 32. 0x7F there
  // counts as 0x0F, and the result is all ones, or -1.
  auto v = decode_varint(bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), cursor);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, -1);

  struct Bad {
    std::vector<std::uint8_t> wire;
    const char* message;
  };
  // Input that stops while the top bit is still set is an eof. In the last row the fifth byte,
  // 0x8F, asks for a sixth, and that is too big whatever the sixth holds.
  const Bad bad[] = {
      {{}, "varint eof"},
      {bytes({0x80}), "varint eof"},
      {bytes({0xFF, 0xFF, 0xFF, 0xFF}), "varint eof"},
      {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x8F, 0x00}), "varint too big"},
  };
  for (const auto& b : bad) {
    cursor = 0;
    auto r = decode_varint(b.wire, cursor);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), b.message);
    // The byte-wise reader stops at the same faults.
    MemorySource source(b.wire);
    auto read = platform::runtime::block_on(read_varint(source, 1s));
    ASSERT_FALSE(read.has_value());
    // Only the six-byte row holds a complete fault, so only its text is compared. For the short
    // rows it is enough that the read from the source fails.
    if (b.wire.size() == 6) {
      EXPECT_EQ(read.error().message(), "varint too big");
    }
  }
}

TEST(StatusRequest, IsTheHandshakeAndStatusRequestInOneBuffer) {
  // 0x0E is the length 14: packet id 0, the version 760 in two bytes, the name's length 7 and its
  // seven letters, the port 19132 as 0x4A 0xBC with the high byte first, and the next state 1. The
  // final 0x01 0x00 is the status request, a frame holding only its packet id.
  const auto expected = bytes(
      {0x0E, 0x00, 0xF8, 0x05, 0x07, 0x6D, 0x63, 0x2E, 0x74, 0x65, 0x73, 0x74, 0x4A, 0xBC, 0x01, 0x01, 0x00});
  EXPECT_EQ(status_request("mc.test", 19132), expected);
  EXPECT_EQ(ping_request(0x0102030405060708), bytes({0x09, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}));

  FakeGameServer server(GameScript{.status = status_frame(R"({"description":"hi"})")});
  // The handshake must carry the name and port that were asked for, not the loopback port the
  // resolver leads to.
  auto out = ping("mc.test", 19132, fast(loopback_resolver(server.port())));
  EXPECT_NE(out, kOffline);
  auto seen = server.connections();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].request, text(expected));
  // Then the ping: frame length 9, packet id 1, eight bytes of milliseconds.
  ASSERT_EQ(seen[0].rest.size(), 10u);
  EXPECT_EQ(seen[0].rest.substr(0, 2), "\x09\x01");
}

TEST(StatusJson, BuildsTheRecordByTheDocumentRules) {
  struct Case {
    const char* doc;
    const char* record;  // after "online":true, and before "pingMs":3
  };
  // A count must be written as a non-negative integer: 7.0, 1e1, -1 and "5" all give null. It is
  // then cut to 32 bits, so 4294967297, which is 2^32 + 1, gives 1. The motd is the description
  // itself or its "text" member when that is a string; "extra" is never used. A document that is
  // no object still counts as online, with nulls.
  const Case cases[] = {
      {R"({"players":{"online":7,"max":50,"sample":[]}})", R"("players":7,"maxPlayers":50,"motd":null)"},
      {R"({"players":{"online":5,"max":20}})", R"("players":5,"maxPlayers":20,"motd":null)"},
      {R"({"description":"§aHi"})", R"("players":null,"maxPlayers":null,"motd":"§aHi")"},
      {R"({"description":{"text":"","extra":[{"text":"x"}]}})", R"("players":null,"maxPlayers":null,"motd":"")"},
      {R"({"description":{"text":"a","extra":["b"]}})", R"("players":null,"maxPlayers":null,"motd":"a")"},
      {R"({"description":{"extra":["b"]}})", R"("players":null,"maxPlayers":null,"motd":null)"},
      {R"({"description":{"text":5}})", R"("players":null,"maxPlayers":null,"motd":null)"},
      {R"({"players":{"online":7.0,"max":-1}})", R"("players":null,"maxPlayers":null,"motd":null)"},
      {R"({"players":{"online":1e1,"max":"5"}})", R"("players":null,"maxPlayers":null,"motd":null)"},
      {R"({"players":{"online":4294967297,"max":4294967295}})", R"("players":1,"maxPlayers":4294967295,"motd":null)"},
      // Too large for 64 bits: the reader holds it as a float, which does not count.
      {R"({"players":{"online":18446744073709551616}})", R"("players":null,"maxPlayers":null,"motd":null)"},
      {R"({"players":[1,2]})", R"("players":null,"maxPlayers":null,"motd":null)"},
      {R"("just text")", R"("players":null,"maxPlayers":null,"motd":null)"},
      {R"([1,2])", R"("players":null,"maxPlayers":null,"motd":null)"},
      // Of two equal keys the last one counts, as it would in a parsed tree.
      {R"({"players":{"online":1},"players":{"max":2}})", R"("players":null,"maxPlayers":2,"motd":null)"},
      {R"({"players":{"online":1,"online":"x"}})", R"("players":null,"maxPlayers":null,"motd":null)"},
      {R"({"description":"a","description":{"extra":[]}})", R"("players":null,"maxPlayers":null,"motd":null)"},
      {R"({"description":{"text":5,"text":"b"}})", R"("players":null,"maxPlayers":null,"motd":"b")"},
      {R"({"version":{"name":"1.20"},"favicon":"data:","players":{"max":3,"sample":null}})",
       R"("players":null,"maxPlayers":3,"motd":null)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    auto doc = status_document(c.doc);
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    std::string out = serialize_server_status(status_record(std::move(*doc), 3));
    // Only the part up to the sample is compared, because the sample differs between rows: the
    // first has an empty list, others null.
    std::string prefix = std::string(R"({"online":true,)") + c.record + R"(,"pingMs":3,"playerSample":)";
    EXPECT_EQ(out.substr(0, prefix.size()), prefix);
  }
}

TEST(StatusJson, KeepsSampleEntriesWithStringNameAndId) {
  struct Case {
    const char* doc;
    const char* sample;
  };
  // An entry without a string name and a string id is dropped alone and does not spoil the list;
  // unknown members such as "x" are dropped too. A list left with no entries is "[]", while a
  // sample that is missing or no array is null.
  const Case cases[] = {
      {R"({"players":{"sample":[]}})", "[]"},
      {R"({"players":{"sample":[{"name":"a"}]}})", "[]"},
      {R"({"players":{"sample":[{"name":"Ann","id":"u-1","x":1},{"name":"Bob"},{"name":3,"id":"u-3"},7]}})",
       R"([{"name":"Ann","id":"u-1"}])"},
      {R"({"players":{"sample":{"name":"a","id":"b"}}})", "null"},
      {R"({"players":{}})", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    auto doc = status_document(c.doc);
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    std::string out = serialize_server_status(status_record(std::move(*doc), 0));
    // 15 is the length of "playerSample": with its quotes and colon. The sample is the record's
    // last member, so only the closing brace follows it.
    EXPECT_EQ(out.substr(out.find("\"playerSample\":") + 15), std::string(c.sample) + "}");
  }
  EXPECT_EQ(platform::json::encode(PlayerSampleEntry{"n", "i"}), R"({"name":"n","id":"i"})");
}

// The document must be one well-formed JSON value, as a full parse judges
// it, also in the members the record never reads.
TEST(StatusJson, RefusesWhatAFullParseRefusesAnywhereInTheDocument) {
  // 127 arrays inside the object make 128 levels, which is refused.
  const std::string deep = std::string(127, '[') + std::string(127, ']');
  // Most of these faults sit in "favicon", which the record does not use: a lone low surrogate, a
  // number too large for a double, a byte that is not UTF-8, a trailing comma. Skipping a member
  // must not mean skipping its checks.
  const std::string bad[] = {
      "{\"favicon\":" + deep + "}",
      R"({"favicon":"\udc00"})",
      R"({"favicon":[1e400]})",
      "{\"favicon\":\"a\xFF\"}",
      R"({"favicon":[1,]})",
      R"({"players":{"online":1}} x)",
      R"({"players":{"online":1e400}})",
      "",
  };
  for (const auto& doc : bad) {
    SCOPED_TRACE(doc.substr(0, 40));
    // The full parse is the yardstick: a row it accepted would not belong in this list.
    EXPECT_FALSE(json::parse(doc));
    EXPECT_FALSE(status_document(doc));
  }
  // Without the outermost pair 126 arrays remain, 127 levels with the object, and the document is
  // accepted.
  EXPECT_TRUE(status_document("{\"favicon\":" + deep.substr(1, deep.size() - 2) + "}"));
}

// A 4 MiB status of two million numbers decodes to its record.
TEST(StatusJson, DecodesAFullSizeStatusOfSmallNumbers) {
  std::string doc = R"({"description":"big","players":{"online":2,"max":9,"sample":[{"name":"a","id":"b"},)";
  while (doc.size() < 4'194'000) doc += "1,";
  doc += R"(7]},"favicon":"x"})";
  // The length argument is needed, as a plain literal would end at its zero byte. The JSON length
  // goes inside the frame; the frame length, added next, counts the packet id and that field as
  // well.
  std::string frame = std::string("\x00", 1) + fakes::game_varint(static_cast<std::uint32_t>(doc.size())) + doc;
  std::string wire = fakes::game_varint(static_cast<std::uint32_t>(frame.size())) + frame;
  ASSERT_LE(frame.size(), kMaxFrameSize);
  // The span points into wire, which has to stay alive and unchanged until the read is done.
  MemorySource source(std::span(reinterpret_cast<const std::uint8_t*>(wire.data()), wire.size()));
  auto read = platform::runtime::block_on(read_status(source, ReadLimits{}));
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(serialize_server_status(status_record(std::move(*read), 1)),
            R"({"online":true,"players":2,"maxPlayers":9,"motd":"big","pingMs":1,)"
            R"("playerSample":[{"name":"a","id":"b"}]})");
}

TEST(StatusFrame, ChecksTheJsonLength) {
  auto frame = [](std::initializer_list<int> head, std::string tail) {
    auto b = bytes(head);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  struct Case {
    std::vector<std::uint8_t> frame;
    const char* error;  // nullptr: parses
  };
  // The packet id is not checked, and bytes after the announced JSON are ignored. 0xFF 0xFF 0xFF
  // 0xFF 0x0F decodes to -1, a bad length, while the same with 0x07 is 2147483647, a valid length
  // that runs past the frame and so counts as truncated.
  const Case cases[] = {
      {frame({0x00, 0x02}, "{}"), nullptr},
      {frame({0x07, 0x02}, "{}xyz"), nullptr},
      {frame({0x00, 0x04}, " {} "), nullptr},
      {frame({0x00, 0x03}, "{}"), "truncated status json"},
      {frame({0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, "{}"), "bad status json length"},
      {frame({0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x07}, "{}"), "truncated status json"},
      {frame({0x00}, ""), "varint eof"},
      {frame({}, ""), "varint eof"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text(c.frame));
    auto r = status_from_frame(c.frame);
    if (!c.error) {
      EXPECT_TRUE(r.has_value()) << r.error().message();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

// frame_size counts everything after the length prefix and must be at least 4, or the padding size
// wraps around. For 4194304 the padding is 4194300 bytes.
std::string padded_frame(std::size_t frame_size) {
  // packet id (1) + JSON length (1) + "{}" (2) + padding
  std::string packet = std::string("\x00\x02{}", 4) + std::string(frame_size - 4, 'x');
  return fakes::game_varint(static_cast<std::uint32_t>(frame_size)) + packet;
}

TEST(FetchStatus, AnswersOfflineForEveryBrokenExchange) {
  struct Case {
    const char* name;
    GameScript script;
  };
  const std::string good = status_frame(R"({"players":{"online":1,"max":2}})");
  // Each script breaks the exchange at one step. 4194305 is one byte over the largest frame, and a
  // length alone is enough to be refused. A good status does not help without a pong: closing,
  // silence or an oversized pong all end offline. The late status comes after 700 ms, past the 300
  // ms limits of fast().
  const Case cases[] = {
      {"silent server", GameScript{}},
      {"frame of 4194305 bytes", GameScript{.status = fakes::game_varint(4194305)}},
      {"negative frame length", GameScript{.status = std::string("\xFF\xFF\xFF\xFF\x0F")}},
      {"frame length too big", GameScript{.status = std::string("\xFF\xFF\xFF\xFF\xFF")}},
      {"json length past the frame", GameScript{.status = fakes::game_frame(std::string("\x00\x10{}", 4))}},
      {"bad utf-8 in a string", GameScript{.status = status_frame("{\"description\":\"a\xFF\"}")}},
      {"not json", GameScript{.status = status_frame("{nope")}},
      {"frame shorter than announced", GameScript{.status = good.substr(0, good.size() - 1)}},
      {"close after the status", GameScript{.status = good, .after = GameScript::AfterStatus::close}},
      {"no pong", GameScript{.status = good, .after = GameScript::AfterStatus::silence}},
      {"pong too large", GameScript{.status = good, .pong = fakes::game_varint(4194305)}},
      {"status too late", GameScript{.status_delay = 700ms, .status = good}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGameServer server(c.script);
    EXPECT_EQ(ping("a.test", 25565, fast(loopback_resolver(server.port()))), kOffline);
  }
  FakeGameServer server(GameScript{.status = good});
  EXPECT_EQ(ping("unknown.test", 25565, fast(loopback_resolver(server.port()))), kOffline);
  // The name failed to resolve, so the fake must not have seen a connection.
  EXPECT_TRUE(server.connections().empty());
  EXPECT_EQ(ping("a.test", 25565, fast(loopback_resolver(closed_port()))), kOffline);
}

TEST(FetchStatus, AcceptsWhatTheExchangeAllows) {
  struct Case {
    const char* name;
    GameScript script;
  };
  const std::string doc = R"({"players":{"online":1,"max":2}})";
  // These are the near neighbours of the broken exchanges: a frame of exactly the largest size,
  // another packet id, trailing bytes. The pong only has to be a well-formed frame; its content is
  // not compared with the ping, and a frame of length zero will do.
  const Case cases[] = {
      {"frame of exactly 4194304 bytes", GameScript{.status = padded_frame(4194304)}},
      {"packet id 7", GameScript{.status = status_frame(doc, 7)}},
      {"bytes after the json", GameScript{.status = status_frame(doc, 0, "trailing")}},
      {"empty pong", GameScript{.status = status_frame(doc), .pong = std::string("\x00", 1)}},
      {"any pong", GameScript{.status = status_frame(doc), .pong = fakes::game_frame("whatever")}},
      {"trickled bytes", GameScript{.status = status_frame(doc), .trickle = 5ms}},
      {"delays within the limits", GameScript{.status_delay = 100ms, .status = status_frame(doc), .pong_delay = 100ms}},
  };
  // These answers are all acceptable: the read limits leave them room to
  // spare on a loaded machine (the broken exchanges test the limits).
  auto roomy = [](Resolver resolve) {
    StatusOptions o = fast(std::move(resolve));
    o.limits.per_byte = 2s;
    o.limits.per_body = 10s;
    return o;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGameServer server(c.script);
    auto out = ping("a.test", 25565, roomy(loopback_resolver(server.port())));
    // The first 15 characters run through the comma after true, which tells online from offline
    // without fixing the other members.
    EXPECT_EQ(out.substr(0, 15), R"({"online":true,)") << out;
  }
  FakeGameServer delayed(GameScript{.status = status_frame(doc), .pong_delay = 150ms});
  auto status = platform::runtime::block_on(fetch_status("a.test", 1, roomy(loopback_resolver(delayed.port()))));
  ASSERT_TRUE(status.online);
  // The pong is held back for 150 ms, so the measured time cannot be shorter. There is no upper
  // bound, since a loaded machine may add to it.
  EXPECT_GE(*status.ping_ms, 150u);
  EXPECT_EQ(*status.players, 1u);
}

TEST(FetchStatus, ReachesIpv6LoopbackThroughTheSystemResolver) {
  FakeGameServer server(GameScript{.status = status_frame(R"({"description":"v6"})")}, "::1");
  // An empty resolver selects the system's own, so the port passed to ping() must be the real one
  // here.
  StatusOptions options = fast(nullptr);
  auto out = ping("::1", server.port(), options);
  EXPECT_NE(out.find(R"("motd":"v6")"), std::string::npos) << out;
  auto seen = server.connections();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].request, text(status_request("::1", server.port())));
}

// Gives the same addresses for each name, in the order listed, which is the order the attempts
// start in.
Resolver fixed_resolver(std::vector<tcp::endpoint> endpoints) {
  return
      [endpoints](std::string, std::uint16_t) -> platform::runtime::Task<platform::Result<std::vector<tcp::endpoint>>> {
        co_return endpoints;
      };
}

// A name's addresses are tried one attempt delay apart and the first to
// connect wins; one limit bounds every attempt.
TEST(FetchStatus, TriesTheNextAddressWhileAnEarlierOneHangs) {
  FakeGameServer server(GameScript{.status = status_frame(R"({"description":"second"})")});
  const tcp::endpoint good(boost::asio::ip::make_address("127.0.0.1"), server.port());
  const tcp::endpoint refused(boost::asio::ip::make_address("127.0.0.1"), closed_port());
  // A connect to these listeners neither succeeds nor fails, so only the attempt delay can bring
  // the next address into play. A refused connect, as in the last case, fails at once.
  fakes::DroppingListener dropping, dropping_too;
  StatusOptions options = fast(nullptr);
  // One limit covers all attempts of a ping. The case with two hanging addresses has to wait two
  // attempt delays before the good one starts, and still connect within it.
  options.connect_limit = 3s;
  options.limits.per_byte = 2s;
  options.limits.per_body = 2s;
  struct Case {
    const char* name;
    std::vector<tcp::endpoint> endpoints;
  };
  const Case cases[] = {
      {"first drops SYNs", {dropping.endpoint(), good}},
      {"two drop SYNs", {dropping.endpoint(), dropping_too.endpoint(), good}},
      {"first refused", {refused, good}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options.resolve = fixed_resolver(c.endpoints);
    auto out = ping("a.test", 1, options);
    EXPECT_NE(out.find(R"("motd":"second")"), std::string::npos) << out;
  }
  // One server serves all the cases, so the total shows that each ping connected to it exactly
  // once.
  EXPECT_EQ(server.connections().size(), std::size(cases));
}

TEST(FetchStatus, EndsEveryHangingAttemptWithTheLimit) {
  fakes::DroppingListener a, b;
  // Run with one hanging address and then with two, since the limit must also end an attempt that
  // started later.
  for (std::vector<tcp::endpoint> endpoints : {std::vector{a.endpoint()}, std::vector{a.endpoint(), b.endpoint()}}) {
    StatusOptions options = fast(fixed_resolver(endpoints));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ping("a.test", 1, options), kOffline);
    // The limit is one second; the kernel would retry the SYNs for minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  }
}

// The default limits, in real time: a server that never answers is given up
// about five seconds after the request.
TEST(FetchStatus, GivesUpOnASilentServerAfterFiveSeconds) {
  // A fake without a script accepts the connection and stays silent.
  FakeGameServer server;
  StatusOptions options;
  // Only the resolver is replaced; the limits keep their defaults, which are what this test
  // measures.
  options.resolve = loopback_resolver(server.port());
  auto start = std::chrono::steady_clock::now();
  auto out = ping("a.test", 1, options);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(out, kOffline);
  // The lower bound shows that the server was given its full time, and the upper one leaves three
  // seconds for a slow machine.
  EXPECT_GE(took, 5s);
  EXPECT_LT(took, 8s);
}

// Sends a call through the real command table, so the arguments are parsed from JSON as in the
// program. The callback refers to the local promise, and get() keeps this frame alive until the
// answer is in.
app::Answer call_command(std::string args) {
  std::promise<app::Answer> answered;
  app::Call call{"fetch_status", std::move(args), false, std::make_shared<app::testing::FakeApp>(),
                 [&](app::Answer a) { answered.set_value(std::move(a)); }};
  app::dispatch(commands::command_table(), std::move(call));
  return answered.get_future().get();
}

TEST(FetchStatusCommand, ChecksThePortBeforeConnecting) {
  FakeGameServer server(GameScript{.status = status_frame("{}")});
  const std::string port = std::to_string(server.port());
  // A port past 65535 that would wrap onto the fake's port.
  const std::string wrapped = std::to_string(server.port() + 65536);
  struct Case {
    std::string port;
    bool ok;
    std::string answer;
  };
  // A port outside 0 to 65535 is an error that repeats the number as given. With the fake on 40000
  // the first row sends 105536, whose low 16 bits are 40000 again. Port 0 and a closed port pass
  // the check, and failing to connect is then a normal answer with the offline record.
  const Case cases[] = {
      {wrapped, false, "invalid port: " + wrapped},
      {"70000", false, "invalid port: 70000"},
      {"-1", false, "invalid port: -1"},
      {"0", true, kOffline},
      {std::to_string(closed_port()), true, kOffline},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    // The port is put in without quotes, so "-1" and "70000" arrive as JSON numbers.
    auto a = call_command(R"({"address":"127.0.0.1","port":)" + c.port + "}");
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_EQ(a.value, c.answer);
  }
  // Had the wrapped port been cut to 16 bits, the fake would have seen a connection.
  EXPECT_TRUE(server.connections().empty());
  auto a = call_command(R"({"address":"127.0.0.1","port":)" + port + "}");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value.substr(0, 15), R"({"online":true,)");
  // The largest valid port. Only ok is checked, because the record depends on whether something
  // listens there.
  EXPECT_TRUE(call_command(R"({"address":"127.0.0.1","port":65535})").ok);
}

}  // namespace
}  // namespace tarnavel::host
