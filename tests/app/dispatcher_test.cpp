/*
 * Checks that a call, given as a command name and JSON text, is looked up, decoded, run and
 * answered the way the command table declares. The call helpers send it through invoke_handler
 * with a fake application, block until the answer arrives and note the thread it came on. The
 * program's own table is compared with a transcription held here, and some local answers are
 * matched against their declared shapes. Bodies that block, fail or take long live in small tables
 * built inside the tests. Window, link and progress tests then read what the fake application
 * recorded.
 */
#include "app/app_commands.hpp"
#include "app/dispatcher.hpp"
#include "app/fs_command.hpp"
#include "app/progress.hpp"
#include "commands/command_list.hpp"
#include "fake_app.hpp"
#include "platform/json/json.hpp"
#include "platform/json/shape.hpp"
#include "platform/json/writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <chrono>
#include <thread>

namespace tarnavel::app {
namespace {

using testing::FakeApp;

// What one call led to. When handled is false the other fields keep their defaults, so a test of
// an unknown name can look at handled alone.
struct Outcome {
  bool handled = false;
  Answer answer;
  bool answered_inside = false;  // the answer came before invoke_handler returned
  std::thread::id answered_on;
};

// Runs one call to its answer. The answer callback fulfils a promise with the answer and the id of
// the thread it runs on, and the caller blocks on the matching future, so tests of sync and task
// commands read alike.
Outcome call(const CommandTable& table, std::shared_ptr<FakeApp> app, std::string name, std::string args,
             bool bytes = false) {
  // A promise can only be moved, so the callback holds it through a shared pointer. That keeps the
  // lambda copyable and keeps the promise alive for an answer arriving from another thread.
  auto promise = std::make_shared<std::promise<std::pair<Answer, std::thread::id>>>();
  auto future = promise->get_future();
  Call c{std::move(name), std::move(args), bytes, app, [promise](Answer a) {
           promise->set_value({std::move(a), std::this_thread::get_id()});
         }};
  Outcome out;
  out.handled = invoke_handler(table, std::move(c));
  // Leaves before the future is touched: an unhandled call has no answer to wait for.
  if (!out.handled) return out;
  // A wait of zero only polls. True is certain for a sync command, but a quick task may also have
  // answered by now, so a test should not expect false here for a task.
  out.answered_inside = future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  // Waits without a time limit: a command that keeps its callback and does not call it hangs the
  // test here instead of failing it.
  auto [answer, thread] = future.get();
  out.answer = std::move(answer);
  out.answered_on = thread;
  return out;
}

// The program's own table with a fresh fake application. The fake is not handed back, so tests
// that set it up or read its records use the longer form.
Outcome call(std::string name, std::string args, bool bytes = false) {
  return call(commands::command_table(), std::make_shared<FakeApp>(), std::move(name), std::move(args), bytes);
}

// The command list, transcribed: name, run mode, arguments in decoding order
// as key:kind ("app" for the handle).
struct Row {
  const char* name;
  RunMode mode;
  const char* args;
};
constexpr RunMode S = RunMode::sync;
constexpr RunMode A = RunMode::task;
// Matched with the program's table index by index, so a command added, removed or moved there
// needs the same change at the same place here. In args, a trailing ? marks a value that may be
// left out, and a capitalised kind is the record's name.
const Row kTable[] = {
    {"open_url", S, "url:text"},
    {"close_window", S, "app"},
    {"minimize_window", S, "app"},
    {"toggle_maximize_window", S, "app"},
    {"start_dragging", S, "app"},
    {"get_total_memory_mb", S, ""},
    {"pick_file", A, ""},
    {"pick_java_path", A, ""},
    {"pick_pack", A, ""},
    {"pick_image", A, ""},
    {"load_settings", S, ""},
    {"save_settings", S, "settings:Settings"},
    {"get_session", A, ""},
    {"set_session", A, "session:Session"},
    {"has_curseforge_key", A, ""},
    {"set_curseforge_key", A, "key:text"},
    {"add_manual_server", S, "server:NewManualServer"},
    {"remove_manual_server", S, "id:text"},
    {"server_game_dir", S, "serverId:text"},
    {"pack_instances", A, ""},
    {"pack_delete_instance", A, "slug:text"},
    {"pack_deletion_failures", S, ""},
    {"start_device_login", A, ""},
    {"poll_token", A, "deviceCode:DeviceCodeResponse"},
    {"refresh", A, "refreshToken:text"},
    {"launch_game", A, "app options:GameLaunchOptions"},
    {"launch_instance", A, "app slug:text"},
    {"list_servers", A, "directoryUrl:text accessToken:text? query:text"},
    {"create_server", A, "directoryUrl:text accessToken:text server:NewServer"},
    {"update_server", A, "directoryUrl:text accessToken:text id:text manifestUrl:text? fields:object"},
    {"delete_server", A, "directoryUrl:text accessToken:text id:text manifestUrl:text?"},
    {"publish_backend", A, "backendUrl:text accessToken:text"},
    {"list_admins", A, "directoryUrl:text accessToken:text serverId:text"},
    {"add_admin", A, "directoryUrl:text accessToken:text serverId:text username:text"},
    {"remove_admin", A, "directoryUrl:text accessToken:text serverId:text uuid:text"},
    {"list_whitelist", A, "directoryUrl:text accessToken:text serverId:text"},
    {"add_whitelist", A, "directoryUrl:text accessToken:text serverId:text username:text"},
    {"remove_whitelist", A, "directoryUrl:text accessToken:text serverId:text uuid:text"},
    {"delete_session", A, ""},
    {"sync_mods", A, "app manifestUrl:text gameDir:text"},
    {"fetch_manifest", A, "manifestUrl:text"},
    {"fetch_manifest_with_auth", A, "manifestUrl:text accessToken:text"},
    {"fetch_status", A, "address:text port:integer"},
    {"list_host_fs", A, "manifestUrl:text accessToken:text path:text"},
    {"read_host_file", A, "manifestUrl:text accessToken:text path:text"},
    {"write_host_file", A, "manifestUrl:text accessToken:text path:text content:text"},
    {"mkdir_host_path", A, "manifestUrl:text accessToken:text path:text"},
    {"delete_host_path", A, "manifestUrl:text accessToken:text path:text"},
    {"upload_host_file", A, "manifestUrl:text accessToken:text path:text localPath:text"},
    {"upload_server_asset", A, "manifestUrl:text accessToken:text kind:text localPath:text"},
    {"pack_search", A, "source:text query:text"},
    {"pack_versions", A, "source:text projectId:text mcVersion:text?"},
    {"pack_open", A, "path:text"},
    {"pack_open_remote", A, "source:text projectId:text fileRef:text fileName:text isServerPack:boolean?"},
    {"pack_scan_server", A, "app pack:PackDescriptor"},
    {"pack_install_client", A, "app pack:PackDescriptor"},
    {"pack_deploy_server", A, "app manifestUrl:text accessToken:text pack:PackDescriptor includeUnknown:boolean"},
};

// Writes an argument list in the notation of kTable, so a mismatch prints as two readable strings.
// The handle followed by a text argument slug gives "app slug:text", and no arguments give an
// empty string.
std::string describe(const std::vector<ArgSpec>& args) {
  std::string out;
  for (const ArgSpec& a : args) {
    if (!out.empty()) out += ' ';
    switch (a.kind) {
      // The handle is written without a key, as it is not looked up in the JSON arguments.
      case ArgKind::app: out += "app"; continue;
      case ArgKind::text: out += a.key + ":text"; break;
      case ArgKind::optional_text: out += a.key + ":text?"; break;
      case ArgKind::boolean: out += a.key + ":boolean"; break;
      case ArgKind::optional_boolean: out += a.key + ":boolean?"; break;
      case ArgKind::integer: out += a.key + ":integer"; break;
      case ArgKind::object: out += a.key + ":object"; break;
      case ArgKind::record: out += a.key + ":" + a.record_name; break;
    }
  }
  return out;
}

TEST(CommandTable, NamesRunModesAndArgumentsInTableOrder) {
  const auto& commands = commands::command_table().commands();
  // Has to stop the test on a mismatch: the loop below indexes kTable by the position in the
  // program's table and would read past its end if that table were longer.
  ASSERT_EQ(commands.size(), std::size(kTable));
  int sync = 0;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(kTable[i].name);
    EXPECT_EQ(commands[i].name, kTable[i].name);
    EXPECT_EQ(commands[i].mode, kTable[i].mode);
    EXPECT_EQ(describe(commands[i].args), kTable[i].args);
    // The body must sit in the field that fits the run mode: a sync command with only a task body
    // would leave nothing to run.
    EXPECT_TRUE(commands[i].mode == RunMode::sync ? bool(commands[i].sync_body) : bool(commands[i].task_body));
    sync += commands[i].mode == RunMode::sync;
    // Both bounds are met exactly by present names: refresh has 7 characters and
    // fetch_manifest_with_auth has 24. A shorter or longer new name fails here until the bounds
    // are changed too.
    EXPECT_GE(commands[i].name.size(), 7u);
    EXPECT_LE(commands[i].name.size(), 24u);
  }
  // Counts the commands that answer inside the call. Changing a command's run mode therefore needs
  // this number changed as well as its row in kTable.
  EXPECT_EQ(sync, 12);
}

// What the answer of `command` departs from in the shape it declares.
std::vector<std::string> answer_faults(std::string_view command, const std::string& answer) {
  const Command* c = commands::command_table().find(command);
  // An unknown command or one without a declared result comes back as a fault, so a caller
  // expecting an empty list fails with a reason instead of calling through a null pointer.
  if (!c || !c->result) return {"no declared result"};
  auto value = platform::json::parse(answer);
  if (!value) return {"not JSON: " + answer};
  return platform::json::shape_faults(c->result(), *value, std::string(command));
}

TEST(CommandTable, EveryCommandDeclaresItsResultAndEveryEventItsPayload) {
  for (const Command& c : commands::command_table().commands()) {
    SCOPED_TRACE(c.name);
    // Stops the test before the null pointer would be called two lines below.
    ASSERT_NE(c.result, nullptr);
    const platform::json::Value shape = c.result();
    EXPECT_TRUE(shape.is_string() || shape.is_object());
  }
  for (const EventSpec& e : commands::events()) {
    SCOPED_TRACE(e.name);
    ASSERT_NE(e.payload, nullptr);
  }
}

// The local commands whose answers are written by hand (numbers, paths,
// null) answer what they declare.
TEST(CommandTable, LocalAnswersFitTheirDeclaredShapes) {
  auto app = std::make_shared<FakeApp>();
  // This is 16 GiB, which the memory command answers as the bare number 16384.
  app->memory = 17179869184ull;
  for (const char* name : {"get_total_memory_mb", "close_window", "minimize_window", "start_dragging"}) {
    SCOPED_TRACE(name);
    auto out = call(commands::command_table(), app, name, "{}");
    ASSERT_TRUE(out.answer.ok) << out.answer.value;
    EXPECT_EQ(answer_faults(name, out.answer.value), std::vector<std::string>{});
  }
  // Both outcomes of a picker have to fit the one declared shape: a chosen path, answered as a
  // string, and no choice, answered as null.
  for (std::optional<std::string> picked : {std::optional<std::string>("/p/a.zip"), std::optional<std::string>()}) {
    app->picked = picked;
    auto out = call(commands::command_table(), app, "pick_pack", "{}");
    ASSERT_TRUE(out.answer.ok);
    EXPECT_EQ(answer_faults("pick_pack", out.answer.value), std::vector<std::string>{});
  }
  // Kept in one local so that the begin and end given to the search, and the iterator it returns,
  // belong to the same container.
  auto events = commands::events();
  auto pack = std::find_if(events.begin(), events.end(),
                           [](const EventSpec& e) { return e.name == kPackProgressEvent; });
  ASSERT_NE(pack, events.end());
  auto payload = platform::json::parse(pack_progress_json({"download", 3, 10, "mods/a.jar"}));
  ASSERT_TRUE(payload);
  EXPECT_EQ(platform::json::shape_faults(pack->payload(), *payload, "pack-progress"), std::vector<std::string>{});
}

TEST(CommandTable, UnknownNamesAreNotHandled) {
  // Near misses of real names: another case, a space before or after, one letter short or one too
  // many, and nothing at all. Names match only when they are exactly equal.
  for (const char* name : {"Refresh", "refresh ", " refresh", "REFRESH", "refres", "refreshh", "", "open_URL"}) {
    SCOPED_TRACE(name);
    auto out = call(name, "{}");
    EXPECT_FALSE(out.handled);
  }
  // invoke_handler merely reports that the name is unknown, while dispatch turns that into a
  // rejection which repeats the name as it was sent.
  std::promise<Answer> p;
  dispatch(commands::command_table(),
           {"Open_url", "{}", false, std::make_shared<FakeApp>(), [&](Answer a) { p.set_value(a); }});
  Answer a = p.get_future().get();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "Command Open_url not found");
}

struct DecodeCase {
  const char* cmd;
  const char* args;
  const char* answer;  // the rejection text; nullptr: the arguments decode
};

// Some rows mark the edges of decoding. An optional text may be absent or null, but a number in
// its place is refused. Port 70000 passes because decoding checks only that the value fits i64;
// 9223372036854775808 is one above that range and -9223372036854775808 is its lowest value.
// Unknown keys are ignored. An array in place of the argument object suits a command without
// arguments and otherwise counts as a missing key. The pack given as nested arrays decodes, since
// the rejection names the argument after it.
const DecodeCase kDecodeCases[] = {
    {"refresh", "{}",
     "invalid args `refreshToken` for command `refresh`: command refresh missing required key refreshToken"},
    {"refresh", R"({"refreshToken":null})",
     "invalid args `refreshToken` for command `refresh`: invalid type: null, expected a string"},
    {"refresh", R"({"refreshToken":"r","extra":[1,{"a":2}]})", nullptr},
    {"list_servers", R"({"directoryUrl":"u","query":"q"})", nullptr},
    {"list_servers", R"({"directoryUrl":"u","accessToken":null,"query":"q"})", nullptr},
    {"list_servers", R"({"directoryUrl":"u","accessToken":5,"query":"q"})",
     "invalid args `accessToken` for command `list_servers`: invalid type: integer `5`, expected a string"},
    {"list_servers", R"({"directoryUrl":"u"})",
     "invalid args `query` for command `list_servers`: command list_servers missing required key query"},
    // The first failing argument ends the call; later ones are not looked at.
    {"create_server", R"({"directoryUrl":1})",
     "invalid args `directoryUrl` for command `create_server`: invalid type: integer `1`, expected a string"},
    {"fetch_status", R"({"address":"a","port":25565.5})",
     "invalid args `port` for command `fetch_status`: invalid type: floating point `25565.5`, expected i64"},
    {"fetch_status", R"({"address":"a","port":9223372036854775808})",
     "invalid args `port` for command `fetch_status`: invalid value: integer `9223372036854775808`, expected i64"},
    {"fetch_status", R"({"address":"a","port":"25565"})",
     "invalid args `port` for command `fetch_status`: invalid type: string \"25565\", expected i64"},
    {"fetch_status", R"({"address":"a","port":70000})", nullptr},
    {"fetch_status", R"({"address":"a","port":-9223372036854775808})", nullptr},
    {"pack_open_remote", R"({"source":"s","projectId":"p","fileRef":"f","fileName":"n"})", nullptr},
    {"pack_open_remote", R"({"source":"s","projectId":"p","fileRef":"f","fileName":"n","isServerPack":"yes"})",
     "invalid args `isServerPack` for command `pack_open_remote`: invalid type: string \"yes\", expected a "
     "boolean"},
    {"pack_deploy_server",
     R"({"manifestUrl":"m","accessToken":"t","pack":[["modrinth","","n","","","","","","",null],"/a.mrpack","",)"
     R"(null,null,[]],"includeUnknown":1})",
     "invalid args `includeUnknown` for command `pack_deploy_server`: invalid type: integer `1`, expected a "
     "boolean"},
    {"update_server", R"({"directoryUrl":"u","accessToken":"t","id":"i","fields":"x"})",
     "invalid args `fields` for command `update_server`: invalid type: string \"x\", expected a map"},
    {"update_server", R"({"directoryUrl":"u","accessToken":"t","id":"i","fields":{"name":"n"}})", nullptr},
    // The handle is not a JSON argument: a key of its name changes nothing.
    {"launch_game", R"({"app":1})",
     "invalid args `options` for command `launch_game`: command launch_game missing required key options"},
    {"save_settings", R"({"settings":5})",
     "invalid args `settings` for command `save_settings`: invalid type: integer `5`, expected struct Settings"},
    {"poll_token", R"({"deviceCode":"c"})",
     "invalid args `deviceCode` for command `poll_token`: invalid type: string \"c\", expected struct "
     "DeviceCodeResponse"},
    {"get_total_memory_mb", R"({"unused":true,"app":null})", nullptr},
    {"delete_session", "[1,2]", nullptr},
    {"refresh", "[]",
     "invalid args `refreshToken` for command `refresh`: command refresh missing required key refreshToken"},
};

// Decoding only: the bodies of the program's table are never run here, so no
// test reaches a real service or the user's files.
TEST(Dispatcher, DecodesArgumentsInOrderAndRejectsTheFirstFailure) {
  for (const auto& c : kDecodeCases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args);
    const Command* command = commands::command_table().find(c.cmd);
    ASSERT_NE(command, nullptr);
    auto args = decode_args(*command, c.args, false);
    if (c.answer) {
      // Must stop the test on failure, because error() may be read only when the result holds no
      // value.
      ASSERT_FALSE(args.has_value());
      EXPECT_EQ(args.error(), c.answer);
    } else {
      // The streamed error() is evaluated only when the check fails, which is exactly when there
      // is an error to read.
      EXPECT_TRUE(args.has_value()) << args.error();
    }
  }
}

TEST(Dispatcher, BytesPayloadFailsEveryJsonArgument) {
  auto out = call("refresh", "", true);
  EXPECT_FALSE(out.answer.ok);
  EXPECT_EQ(out.answer.value,
            "invalid args `refreshToken` for command `refresh`: command refresh expected a value for key "
            "refreshToken but the IPC call used a bytes payload");
  // The first argument of sync_mods is the handle, which needs no JSON and so passes. The
  // rejection names manifestUrl, the first argument that has to come from the payload.
  out = call("sync_mods", "", true);
  EXPECT_EQ(out.answer.value,
            "invalid args `manifestUrl` for command `sync_mods`: command sync_mods expected a value for key "
            "manifestUrl but the IPC call used a bytes payload");
  // A command without arguments has nothing to decode, so a bytes payload does not stop it. Here 1
  // << 30 bytes divided by 1048576 gives 1024.
  auto app = std::make_shared<FakeApp>();
  app->memory = 1 << 30;
  out = call(commands::command_table(), app, "get_total_memory_mb", "", true);
  EXPECT_TRUE(out.answer.ok);
  EXPECT_EQ(out.answer.value, "1024");
}

TEST(Dispatcher, SyncAnswersInsideTheCallTasksAnswerFromTheRuntime) {
  // The url is missing, so this is a rejection and nothing is opened. Even so it has to arrive
  // before the call returns, on the calling thread.
  auto out = call("open_url", "{}");
  EXPECT_TRUE(out.answered_inside);
  EXPECT_EQ(out.answered_on, std::this_thread::get_id());
  // Decoding fails here too, yet the rejection comes from another thread: a task command does not
  // answer on the caller's thread even when its body is not run.
  out = call("refresh", "{}");
  EXPECT_NE(out.answered_on, std::this_thread::get_id());
  EXPECT_EQ(out.answer.value.rfind("invalid args `refreshToken`", 0), 0u);
}

// A file-system command answers off the UI thread with its body's answer,
// or, when the body is held at one place past the deadline (a mount that
// never answers), with that place, while the body is still held; a body
// that keeps moving on is waited for however long it takes.
TEST(Dispatcher, FileSystemCommandsAnswerByTheirDeadlineNamingThePlace) {
  auto release = std::make_shared<std::promise<void>>();
  // A shared future can be copied into the body's lambda and waited on there, while the test keeps
  // the promise and decides when the body may go on.
  std::shared_future<void> released = release->get_future().share();
  CommandTable table;
  table.add_task("fs_answers", {text_arg("k")}, fs_command([](const Invocation& inv, FsPlace& place) -> Reply {
                   place.at("/somewhere");
                   return "\"" + inv.args.text("k") + "\"";
                 }));
  table.add_task("fs_is_held", {},
                 fs_command(
                     [released](const Invocation&, FsPlace& place) -> Reply {
                       place.at("/data/instances/x/saves");
                       // Blocks after naming its place, so the deadline of 100 ms passes with that
                       // place as the last one reported.
                       released.wait();
                       return "null";
                     },
                     std::chrono::milliseconds(100)));
  // Long, past several deadlines, but a step every few milliseconds: a
  // removal of many files on a slow disk is waited for.
  table.add_task("fs_moves_on", {},
                 fs_command(
                     [](const Invocation&, FsPlace& place) -> Reply {
                       // A hundred steps of at least 5 ms take 500 ms or more, five times the
                       // deadline of 100 ms. Each step names a new place, and that starts the wait
                       // afresh, so the call still ends with the body's own answer.
                       for (int i = 0; i < 100; ++i) {
                         place.at("/data/instances-being-deleted/x/" + std::to_string(i));
                         std::this_thread::sleep_for(std::chrono::milliseconds(5));
                       }
                       return "\"done\"";
                     },
                     std::chrono::milliseconds(100)));
  auto app = std::make_shared<FakeApp>();
  auto moved_on = call(table, app, "fs_moves_on", "{}");
  EXPECT_TRUE(moved_on.answer.ok) << moved_on.answer.value;
  EXPECT_EQ(moved_on.answer.value, "\"done\"");
  auto out = call(table, app, "fs_answers", R"({"k":"v"})");
  EXPECT_NE(out.answered_on, std::this_thread::get_id());
  EXPECT_TRUE(out.answer.ok);
  EXPECT_EQ(out.answer.value, "\"v\"");
  out = call(table, app, "fs_is_held", "{}");
  EXPECT_FALSE(out.answer.ok);
  EXPECT_EQ(out.answer.value, "/data/instances/x/saves does not answer (is a file system mounted there stuck?)");
  // Let go only after the rejection has been checked. Released earlier, the body could return null
  // in time and the deadline would not be what answered.
  release->set_value();
}

TEST(Dispatcher, BodyErrorsAnswerTheirWholeChain) {
  CommandTable table;
  table.add_sync("chained_sync", {}, [](const Invocation&) -> Reply {
    // Three nested errors, outermost first. The answer joins their messages with a colon and a
    // space, giving "A: B: C", so the page gets the causes and not just the top message.
    return std::unexpected(platform::Error("A", platform::Error("B", platform::Error("C"))));
  });
  // The invocation is taken by value because the body is a coroutine: its own copy lives in the
  // coroutine frame, where a reference could outlive the caller's object.
  table.add_task("chained_task", {text_arg("k")}, [](Invocation inv) -> platform::runtime::Task<Reply> {
    co_return std::unexpected(platform::Error("outer " + inv.args.text("k"), platform::Error("inner")));
  });
  auto app = std::make_shared<FakeApp>();
  EXPECT_EQ(call(table, app, "chained_sync", "{}").answer.value, "A: B: C");
  EXPECT_EQ(call(table, app, "chained_task", R"({"k":"v"})").answer.value, "outer v: inner");
  // The name is not in this table yet, so the call is unhandled. Once the command is added below,
  // the same table finds it, which shows that lookups see later additions.
  EXPECT_EQ(call(table, app, "later_command", "{}").handled, false);
  table.add_task("later_command", {text_arg("k")}, [](Invocation inv) -> platform::runtime::Task<Reply> {
    co_return std::unexpected(platform::Error("not implemented yet: " + std::string(inv.command)));
  });
  EXPECT_EQ(call(table, app, "later_command", R"({"k":"v"})").answer.value, "not implemented yet: later_command");
}

TEST(WindowCommands, WithoutMainWindowFailAndChangeNothing) {
  auto app = std::make_shared<FakeApp>();
  app->main_window = false;
  for (const char* name : {"close_window", "minimize_window", "toggle_maximize_window", "start_dragging"}) {
    SCOPED_TRACE(name);
    auto out = call(commands::command_table(), app, name, "{}");
    EXPECT_FALSE(out.answer.ok);
    EXPECT_EQ(out.answer.value, "fenêtre principale introuvable");
  }
  // Failing is not enough: no request may have reached the window before the missing window was
  // noticed.
  EXPECT_TRUE(app->requests.empty());
}

TEST(WindowCommands, RequestsReachTheMainWindow) {
  auto app = std::make_shared<FakeApp>();
  const auto& t = commands::command_table();
  // The toggle is sent twice on purpose. The same command must ask for maximize first and
  // unmaximize second, so it has to go by the window's present state.
  for (const char* name :
       {"minimize_window", "toggle_maximize_window", "toggle_maximize_window", "start_dragging", "close_window"}) {
    auto out = call(t, app, name, "{}");
    EXPECT_TRUE(out.answer.ok);
    EXPECT_EQ(out.answer.value, "null");
  }
  EXPECT_EQ(app->requests, (std::vector<std::string>{"minimize", "maximize", "unmaximize", "drag", "close"}));
}

TEST(LocalCommands, OpenUrlAcceptsOnlyTheTwoWebPrefixes) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/a", true},
      {"http://", true},
      {"HTTPS://example.org", false},
      {"Http://example.org", false},
      {"mailto:a@b.c", false},
      {"file:///etc/passwd", false},
      {"", false},
      {"http:/x", false},
      {" https://example.org", false},
  };
  for (auto [url, ok] : cases) {
    SCOPED_TRACE(url);
    // A new fake for each case, so that requests holds only what this url caused and can be
    // expected to be empty after a refusal.
    auto app = std::make_shared<FakeApp>();
    platform::json::Object args{{"url", platform::json::Value(url)}};
    auto out = call(commands::command_table(), app, "open_url", platform::json::write(platform::json::Value(args)));
    EXPECT_EQ(out.answer.ok, ok);
    if (ok) {
      EXPECT_EQ(app->requests, std::vector<std::string>{std::string("open ") + url});
    } else {
      EXPECT_EQ(out.answer.value, "unsupported url scheme");
      EXPECT_TRUE(app->requests.empty());
    }
  }
}

TEST(LocalCommands, TotalMemoryInWholeMebibytes) {
  // The division rounds down. 17180000000 is 130816 bytes above 16384 MiB, less than one more, so
  // it still answers 16384, and 1048575 is one byte short of the first whole MiB and answers 0.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {17179869184ull, "16384"}, {17180000000ull, "16384"}, {0, "0"}, {1048575, "0"}};
  for (auto [bytes, answer] : cases) {
    auto app = std::make_shared<FakeApp>();
    app->memory = bytes;
    EXPECT_EQ(call(commands::command_table(), app, "get_total_memory_mb", "{}").answer.value, answer);
  }
}

TEST(LocalCommands, PickersAnswerThePathOrNullWithTheirFilters) {
  struct Case {
    const char* cmd;
    std::optional<std::string> picked;
    const char* answer;
    const char* filter;  // "name:ext,ext" or "" for every file
  };
  // The last row holds a path with the byte 0xff, which is not valid UTF-8. It comes back as the
  // replacement character U+FFFD, bytes ef bf bd, so that the answer stays valid JSON text.
  const Case cases[] = {
      {"pick_file", "/home/u/a b.txt", "\"/home/u/a b.txt\"", ""},
      {"pick_java_path", std::nullopt, "null", ""},
      {"pick_pack", "/p/pack.mrpack", "\"/p/pack.mrpack\"", "Modpacks:zip,mrpack"},
      {"pick_image", std::nullopt, "null", "Images:png,jpg,jpeg,webp,gif"},
      {"pick_image", std::string("/i/bad\xff.png"), "\"/i/bad\xef\xbf\xbd.png\"", "Images:png,jpg,jpeg,webp,gif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    auto app = std::make_shared<FakeApp>();
    app->picked = c.picked;
    auto out = call(commands::command_table(), app, c.cmd, "{}");
    EXPECT_TRUE(out.answer.ok);
    EXPECT_EQ(out.answer.value, c.answer);
    std::string filter;
    // A picker that passes no filter leaves this unset, and the text stays empty as its row
    // expects. Otherwise name and extensions are joined as in "Modpacks:zip,mrpack".
    if (app->last_filter) {
      filter = app->last_filter->name + ":";
      for (std::size_t i = 0; i < app->last_filter->extensions.size(); ++i)
        filter += (i ? "," : "") + app->last_filter->extensions[i];
    }
    EXPECT_EQ(filter, c.filter);
  }
}

TEST(PackProgress, SinkEmitsTheReportAsPackProgressEvents) {
  auto app = std::make_shared<FakeApp>();
  ProgressSink sink = pack_progress_callback(app);
  report_progress(sink, "download", 3, 10, "mods/a \"b\".jar");
  // The largest unsigned 64-bit value has to appear digit for digit in the payload. Passing
  // through a double would round it.
  report_progress(sink, "done", 18446744073709551615ull, 0, "");
  // A null sink drops the report without failing, so code that reports progress need not check for
  // one. The count of two below shows that nothing was emitted.
  report_progress(nullptr, "download", 1, 1, "lost");
  ASSERT_EQ(app->events.size(), 2u);
  EXPECT_EQ(app->events[0].name, "pack-progress");
  EXPECT_EQ(app->events[0].payload, R"({"stage":"download","current":3,"total":10,"message":"mods/a \"b\".jar"})");
  EXPECT_EQ(app->events[1].payload, R"({"stage":"done","current":18446744073709551615,"total":0,"message":""})");
}

TEST(PackProgress, SinkIsSharedAcrossThreads) {
  auto app = std::make_shared<FakeApp>();
  ProgressSink sink = pack_progress_callback(app);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([sink, t] {
      // Each thread uses its own copy of the sink, and all copies feed the same fake application.
      // Four threads with 50 reports each must leave 200 events, so one lost to a race shows in
      // the count.
      for (int i = 0; i < 50; ++i) report_progress(sink, "upload", i, 50, std::to_string(t));
    });
  // The threads are joined before events is read, so the count is final and the read cannot
  // overlap a write.
  for (auto& th : threads) th.join();
  EXPECT_EQ(app->events.size(), 200u);
}

}  // namespace
}  // namespace tarnavel::app
