// modcheck: the mod check over any files and folders.
//
//   modcheck PATH... --mc VERSION --loader forge|neoforge|fabric|quilt|unknown
//            --side server|client
//
// Prints one JSON array holding every report with every field of the report
// and of its mod, enumerations by name. The loader goes through
// parse_loader_kind; "unknown" checks for Unknown, as the pack check does for
// a loader name it does not know. A usage error (an option or value it does
// not know, a path that does not exist, an empty --mc, or no path left to
// check) prints why on stderr and exits 2. A named file that is not a JAR,
// or a link that leads nowhere, is skipped with a line on stderr.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "modcheck/dependency.hpp"
#include "platform/fs/path_text.hpp"
#include "platform/json/json.hpp"
#include "platform/text/case.hpp"
#include "platform/text/whitespace.hpp"

namespace json = platform::json;
using namespace modcheck;

namespace {

int usage(const std::string& why) {
  std::fprintf(stderr,
               "modcheck: %s\nusage: modcheck PATH... --mc VERSION --loader forge|neoforge|fabric|quilt|unknown "
               "--side server|client\n",
               why.c_str());
  return 2;
}

std::optional<LoaderKind> loader_named(const std::string& name) {
  if (platform::text::ascii_lower(name) == "unknown") return LoaderKind::Unknown;
  auto kind = parse_loader_kind(name);
  if (!kind) return std::nullopt;
  return *kind;
}

json::Value strings(const std::vector<std::string>& list) {
  json::Array a;
  for (const auto& s : list) a.emplace_back(s);
  return a;
}

json::Value optional_string(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(); }

json::Value dependency(const ModDependency& d) {
  return json::Object{{"mod_id", d.mod_id},
                      {"requirement", d.requirement},
                      {"found", optional_string(d.found)},
                      {"note", optional_string(d.note)},
                      {"mandatory", d.mandatory},
                      {"side", d.side ? json::Value(mod_side_name(*d.side)) : json::Value()},
                      {"status", dependency_status_name(d.status)}};
}

json::Value dependencies(const std::vector<ModDependency>& list) {
  json::Array a;
  for (const auto& d : list) a.push_back(dependency(d));
  return a;
}

json::Value mod_info(const ModInfo& m) {
  json::Array nested;
  for (const auto& n : m.nested) nested.push_back(json::Object{{"id", n.id}, {"version", n.version}, {"path", n.path}});
  return json::Object{{"id", m.id},
                      {"name", m.name},
                      {"version", m.version},
                      {"minecraft_requirements", strings(m.minecraft_requirements)},
                      {"side_notes", strings(m.side_notes)},
                      {"required", dependencies(m.required)},
                      {"optional", dependencies(m.optional)},
                      {"incompatible", dependencies(m.incompatible)},
                      {"provides", strings(m.provides)},
                      {"nested", std::move(nested)},
                      {"path", platform::fs::path_text(m.path)},
                      {"file_name", m.file_name},
                      {"metadata_file", m.metadata_file},
                      {"warnings", strings(m.warnings)},
                      {"errors", strings(m.errors)},
                      {"loader_requirement", optional_string(m.loader_requirement)},
                      {"side", mod_side_name(m.side)},
                      {"loader", loader_kind_name(m.loader)}};
}

json::Value check_row(const CheckRow& r) {
  return json::Object{
      {"status", r.status}, {"lines", strings(r.lines)}, {"severity", finding_severity_name(r.severity)}};
}

json::Value report(const ModCheckReport& r) {
  json::Array findings;
  for (const auto& f : r.findings)
    findings.push_back(json::Object{{"title", f.title},
                                    {"lines", strings(f.lines)},
                                    {"severity", finding_severity_name(f.severity)},
                                    {"kind", finding_kind_name(f.kind)}});
  return json::Object{{"mod", mod_info(r.mod)},
                      {"verdict", report_verdict_name(r.verdict)},
                      {"findings", std::move(findings)},
                      {"loader_row", check_row(r.loader_row)},
                      {"minecraft_row", check_row(r.minecraft_row)},
                      {"side_row", check_row(r.side_row)},
                      {"dependencies_row", check_row(r.dependencies_row)},
                      {"duplicate_files", strings(r.duplicate_files)}};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> paths;
  std::optional<std::string> mc, loader, side;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--mc" || a == "--loader" || a == "--side") {
      if (i + 1 >= argc) return usage("missing value after " + a);
      (a == "--mc" ? mc : a == "--loader" ? loader : side) = argv[++i];
    } else if (a.starts_with("--")) {
      return usage("unknown option " + a);
    } else {
      paths.emplace_back(a);
    }
  }
  if (paths.empty()) return usage("no paths given");
  if (!mc || !loader || !side) return usage("--mc, --loader and --side are required");
  if (platform::text::trim(*mc).empty()) return usage("--mc needs a Minecraft version");
  if (*side != "server" && *side != "client") return usage("--side must be server or client, not '" + *side + "'");
  const auto kind = loader_named(*loader);
  if (!kind) return usage("--loader must be forge, neoforge, fabric, quilt or unknown, not '" + *loader + "'");
  // A folder is searched for JARs; a named file that is not one (a disabled
  // mod, a README beside the mods a shell pattern names) is skipped.
  std::vector<std::filesystem::path> checked;
  for (const auto& p : paths) {
    // A link that leads to nothing (a mod removed from under it, a loop) is
    // no mod: skipped as the other entries of a folder that are not JARs
    // are.
    if (auto why = unfollowable_link(p)) {
      std::fprintf(stderr, "modcheck: skipped, %s: %s\n", why->c_str(), p.string().c_str());
      continue;
    }
    std::error_code ec;
    const auto status = std::filesystem::status(p, ec);
    if (status.type() == std::filesystem::file_type::not_found) return usage("no such file or folder: " + p.string());
    if (ec) return usage("cannot look at " + p.string() + ": " + ec.message());
    if (status.type() != std::filesystem::file_type::directory && !has_jar_extension(p)) {
      std::fprintf(stderr, "modcheck: skipped, not a JAR file: %s\n", p.string().c_str());
      continue;
    }
    checked.push_back(p);
  }
  if (checked.empty()) return usage("none of the paths is a JAR file or a folder");
  std::vector<SkippedEntry> skipped;
  const auto reports = check_mod_jars(checked, *mc, *kind,
                                      *side == "server" ? CheckSide::DedicatedServer : CheckSide::Client, &skipped);
  for (const auto& s : skipped)
    std::fprintf(stderr, "modcheck: skipped, %s: %s\n", s.reason.c_str(), s.path.string().c_str());
  json::Array out;
  for (const auto& r : reports) out.push_back(report(r));
  std::string text = json::write_pretty(json::Value(std::move(out)));
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
