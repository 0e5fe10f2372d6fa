/*
 * Turns one mod's metadata, with its dependency statuses already resolved, into findings, four
 * status rows and a verdict. explain_mod_verdict runs the loader, Minecraft, side, dependency and
 * duplicate checks in that order; they share a Builder that appends to one ModCheckReport. The
 * verdict is then worked out from the severities of the findings, not from the rows, so a problem
 * described in a row alone does not count towards it. The mod is moved into the report at the very
 * end, after the checks that read it.
 */
#include "modcheck/verdict.hpp"

#include "modcheck/version.hpp"
#include "platform/text/join.hpp"
#include "platform/text/whitespace.hpp"

namespace modcheck {

namespace text = platform::text;

std::string_view finding_severity_name(FindingSeverity s) {
  switch (s) {
    case FindingSeverity::Info: return "Info";
    case FindingSeverity::Warning: return "Warning";
    case FindingSeverity::Error: break;
  }
  return "Error";
}

// The enum's number is the array index and is not range-checked, so the names must stay in the
// order of FindingKind: Conflict is 8 and names[8] is "Conflict". A new kind needs its name at the
// same position, or the lookup reads a wrong entry or past the end.
std::string_view finding_kind_name(FindingKind k) {
  static constexpr std::string_view names[] = {
      "None",           "ClientOnly",        "ServerOnly",      "SideUnknown", "MinecraftVersion",
      "LoaderMismatch", "MissingDependency", "VersionMismatch", "Conflict",    "DuplicateModId",
      "InvalidJar",     "InvalidMetadata",   "Unverified"};
  return names[static_cast<std::size_t>(k)];
}

// Indexed like finding_kind_name, so the order has to follow ReportVerdict, from Both at 0 to
// Unknown at 5.
std::string_view report_verdict_name(ReportVerdict v) {
  static constexpr std::string_view names[] = {"Both", "ClientOnly", "ServerOnly", "Warning", "Error", "Unknown"};
  return names[static_cast<std::size_t>(v)];
}

namespace {

std::string shown_requirement(const ModDependency& d) {
  if (text::trim(d.requirement).empty() || d.requirement == "*") return "any version";
  return d.requirement;
}

struct Builder {
  ModCheckReport& report;

  // The returned reference points into the findings vector and the next add may reallocate it, so
  // callers finish the lines of one finding before they start another.
  ModFinding& add(std::string title, FindingSeverity severity, FindingKind kind) {
    report.findings.push_back({std::move(title), {}, severity, kind});
    return report.findings.back();
  }
};

CheckRow row(std::string status, std::string line, FindingSeverity severity) {
  CheckRow r{std::move(status), {}, severity};
  with_line(r, line);
  return r;
}

// The order of the branches matters: the final else would report a Forge mod on NeoForge 1.20.1 or
// a Fabric mod on Quilt as the wrong loader if the earlier branches did not take them.
void check_loader(const ModInfo& mod, const ModCheckContext& ctx, Builder& b) {
  const std::string mod_loader(loader_display_name(mod.loader));
  const std::string selected(loader_display_name(ctx.loader));
  ModCheckReport& r = b.report;
  if (mod.loader == ctx.loader) {
    r.loader_row = row("OK", "Mod is built for " + mod_loader + " (from " + mod.metadata_file + ")",
                       FindingSeverity::Info);
  } else if (mod.loader == LoaderKind::Forge && ctx.loader == LoaderKind::NeoForge &&
             versions_equal(ctx.minecraft_version, "1.20.1")) {
    // Reached for Minecraft 1.20.1; with 1.21 selected, the same Forge mod falls through to the
    // LoaderMismatch error below.
    ModFinding& f = b.add("Forge mod on NeoForge 1.20.1", FindingSeverity::Warning, FindingKind::LoaderMismatch);
    with_line(f, "The mod ships META-INF/mods.toml for Forge");
    with_line(
        f, "NeoForge 1.20.1 is API-compatible with Forge 47 and usually loads Forge mods, but this is not guaranteed");
    r.loader_row = row("WARNING", "Forge mod; NeoForge 1.20.1 is usually compatible", FindingSeverity::Warning);
  } else if (mod.loader == LoaderKind::Fabric && ctx.loader == LoaderKind::Quilt) {
    // No finding is added here, so the caveat stays in the row and this pairing does not turn the
    // verdict into a warning.
    r.loader_row = row("OK", "Fabric mod: Quilt Loader can load Fabric mods (fabric.mod.json)", FindingSeverity::Info);
    with_line(r.loader_row,
              "A small number of Fabric mods still misbehave on Quilt; this cannot be detected automatically");
  } else if (mod.loader == LoaderKind::Unknown) {
    with_line(b.add("Mod loader could not be determined", FindingSeverity::Warning, FindingKind::Unverified),
              "No recognised loader metadata identifies the loader");
    r.loader_row = row("UNKNOWN", "Loader could not be determined from metadata", FindingSeverity::Warning);
  } else {
    ModFinding& f = b.add("Built for " + mod_loader + ", but " + selected + " was selected", FindingSeverity::Error,
                          FindingKind::LoaderMismatch);
    with_line(f, "The JAR contains " + mod.metadata_file + " which is " + mod_loader + " metadata");
    with_line(f, selected + " cannot load " + mod_loader + " mods");
    r.loader_row = row("WRONG LOADER", "Mod targets " + mod_loader + ", selected " + selected, FindingSeverity::Error);
  }
}

// The declared requirements are alternatives: one that accepts the selected version is enough,
// even if others fail to parse. An Error needs all of them to parse and none to accept; one that
// could not be parsed might have accepted the version, so that case ends in a warning.
void check_minecraft(const ModInfo& mod, const std::string& selected, Builder& b) {
  ModCheckReport& r = b.report;
  if (mod.minecraft_requirements.empty()) {
    ModFinding& f = b.add("No Minecraft version declared", FindingSeverity::Warning, FindingKind::Unverified);
    with_line(f, "The mod metadata contains no dependency on 'minecraft'");
    with_line(f, "Compatibility with Minecraft " + selected + " cannot be verified automatically");
    r.minecraft_row = row("UNKNOWN", "Mod does not declare a Minecraft version range", FindingSeverity::Warning);
    return;
  }
  const std::string declared = platform::text::join(mod.minecraft_requirements, " | ");
  // The same text means different things in the two syntaxes: "1.20.1" matches any version when
  // read as a Maven range, but is an exact version when read as a predicate.
  const bool maven = mod.loader == LoaderKind::Forge || mod.loader == LoaderKind::NeoForge;
  const ParsedVersion version = split_version(selected);
  std::vector<std::string> parse_errors, notes;
  bool accepts = false, unrestricted = false;
  for (const auto& t : mod.minecraft_requirements) {
    auto req = maven ? parse_maven_range(t) : parse_version_predicate(t);
    if (!req) {
      parse_errors.push_back(req.error());
    } else if (req->matches_any) {
      // Kept apart from accepts because an unrestricted requirement proves nothing about the
      // selected version; with one in the list the row ends as UNVERIFIED, even when another
      // requirement names the version exactly.
      accepts = unrestricted = true;
      notes.insert(notes.end(), req->notes.begin(), req->notes.end());
    } else if (version_req_matches(*req, version)) {
      accepts = true;
    }
  }
  if (accepts) {
    r.minecraft_row = row("OK", "Declared Minecraft range '" + declared + "' accepts " + selected,
                          FindingSeverity::Info);
    if (unrestricted) {
      with_line(r.minecraft_row,
                "The range does not restrict the Minecraft version, so any version is accepted by the loader");
      for (const auto& n : notes) with_line(r.minecraft_row, n);
      r.minecraft_row.status = "UNVERIFIED";
      r.minecraft_row.severity = FindingSeverity::Warning;
      ModFinding& f = b.add("Minecraft version range is unrestricted", FindingSeverity::Warning,
                            FindingKind::Unverified);
      with_line(f, "Declared range '" + declared + "' accepts every Minecraft version");
      with_line(
          f, "The loader will not reject the mod on a different Minecraft version; compatibility cannot be confirmed");
    }
  } else if (parse_errors.empty()) {
    ModFinding& f = b.add("Requires Minecraft " + declared + ", selected " + selected, FindingSeverity::Error,
                          FindingKind::MinecraftVersion);
    with_line(f, "The mod declares Minecraft '" + declared + "' in " + mod.metadata_file);
    with_line(f, "Minecraft " + selected + " is outside that range");
    with_line(f, "Different Minecraft versions are not assumed to be compatible");
    r.minecraft_row = row("INCOMPATIBLE VERSION", "Declared " + declared + ", selected " + selected,
                          FindingSeverity::Error);
  } else {
    ModFinding& f = b.add("Minecraft version range could not be parsed", FindingSeverity::Warning,
                          FindingKind::InvalidMetadata);
    with_line(f, "Declared: " + declared);
    with_line(f, platform::text::join(parse_errors, "; "));
    r.minecraft_row = row("UNKNOWN", "Unparseable range: " + declared, FindingSeverity::Warning);
  }
}

// Also runs for a mod with metadata errors, because the side row has to be filled; it then returns
// before adding a finding, since explain_mod_verdict has already reported each error.
void check_side(const ModInfo& mod, const ModCheckContext& ctx, Builder& b) {
  ModCheckReport& r = b.report;
  r.side_row = CheckRow{std::string(mod_side_display(mod.side)), mod.side_notes, FindingSeverity::Info};
  if (!mod.errors.empty()) {
    r.side_row.severity = FindingSeverity::Warning;
    with_line(r.side_row, "Metadata could not be read, so the side is unknown");
    return;
  }
  const bool server = ctx.side == CheckSide::DedicatedServer;
  switch (mod.side) {
    case ModSide::ClientOnly: {
      // Info severity means that being client-only is not a problem in itself: without warnings or
      // errors from other checks the verdict becomes ClientOnly, on a server check too.
      ModFinding& f = b.add("Client-only mod", FindingSeverity::Info, FindingKind::ClientOnly);
      if (!server) {
        with_line(f, "Intended for the client");
      } else {
        with_line(f, "This mod is intended for the client");
        with_line(f,
                  "It may not need to be installed on the dedicated server; how a client-only mod behaves on a server "
                  "depends on the loader and the mod (Fabric skips client entrypoints, Forge mods with "
                  "displayTest=IGNORE_SERVER_VERSION are simply not required)");
        with_line(f, "This is informational, not a crash prediction");
      }
      break;
    }
    case ModSide::ServerOnly:
      with_line(b.add("Server-only mod", FindingSeverity::Info, FindingKind::ServerOnly),
                server ? "Intended for the dedicated server only"
                       : "This mod declares a dedicated-server-only environment and is not needed on clients");
      break;
    case ModSide::Both: break;
    case ModSide::Unknown: {
      r.side_row.severity = FindingSeverity::Warning;
      ModFinding& f = b.add("Side could not be determined", FindingSeverity::Warning, FindingKind::SideUnknown);
      for (const auto& n : mod.side_notes) with_line(f, n);
      with_line(f, "Check the mod's documentation before installing it on the server");
      break;
    }
  }
}

// Sorts the dependencies into groups by status, then adds findings group by group: missing,
// mismatched, missing optional, mismatched optional, conflicts. The findings cover all the groups,
// while the status row names one.
void check_dependencies(const ModInfo& mod, const ModCheckContext& ctx, Builder& b) {
  const bool server = ctx.side == CheckSide::DedicatedServer;
  const ModSide other = server ? ModSide::ClientOnly : ModSide::ServerOnly;
  const bool client_only_case = mod.side == ModSide::ClientOnly && server;
  // A client-only mod that lacks a required library gives an Error on a client check but a Warning
  // on a dedicated-server check.
  const FindingSeverity required_severity = client_only_case ? FindingSeverity::Warning : FindingSeverity::Error;
  const char* client_only_line =
      "The mod itself is client-only, so on a dedicated server this is reported as a warning rather than an error";

  std::vector<std::string> skipped;
  // Pointers into the mod's own vectors; they stay valid because the mod is const here and is
  // moved into the report after this function has returned.
  std::vector<const ModDependency*> missing, mismatched, missing_opt, mismatched_opt, conflicts;
  for (const auto& d : mod.required) {
    if (d.side == other)
      skipped.push_back(d.mod_id);
    else if (d.status == DependencyStatus::Missing)
      missing.push_back(&d);
    else if (d.status == DependencyStatus::Mismatch)
      mismatched.push_back(&d);
  }
  // Optional dependencies of the other side are passed over silently; the skipped list shown in
  // the row names required ones.
  for (const auto& d : mod.optional) {
    if (d.side == other) continue;
    if (d.status == DependencyStatus::Missing)
      missing_opt.push_back(&d);
    else if (d.status == DependencyStatus::Mismatch)
      mismatched_opt.push_back(&d);
  }
  // For an incompatible entry, Mismatch is the status that counts as a conflict. An entry marked
  // Missing adds nothing, and the entry's side is not looked at.
  for (const auto& d : mod.incompatible)
    if (d.status == DependencyStatus::Mismatch) conflicts.push_back(&d);

  for (const ModDependency* d : missing) {
    const std::string req = shown_requirement(*d);
    ModFinding& f = b.add("Missing required dependency '" + d->mod_id + "' (" + req + ")", required_severity,
                          FindingKind::MissingDependency);
    with_line(f, "'" + mod.id + "' requires mod '" + d->mod_id + "' version " + req);
    with_line(f, "No loaded JAR provides this mod ID (directly, via 'provides', or as a nested JAR)");
    if (client_only_case) with_line(f, client_only_line);
  }
  for (const ModDependency* d : mismatched) {
    ModFinding& f = b.add("Dependency '" + d->mod_id + "' version " + d->found.value_or("") + " does not satisfy " +
                              shown_requirement(*d),
                          required_severity, FindingKind::VersionMismatch);
    with_line(f, d->note.value_or(""));
    if (client_only_case) with_line(f, client_only_line);
  }
  for (const ModDependency* d : missing_opt) {
    ModFinding& f = b.add("Missing optional dependency '" + d->mod_id + "'", FindingSeverity::Warning,
                          FindingKind::MissingDependency);
    with_line(f, "'" + mod.id + "' optionally integrates with '" + d->mod_id + "' (" + shown_requirement(*d) + ")");
    with_line(f, "Optional dependencies are not required for the mod to load; only the integration is disabled");
  }
  for (const ModDependency* d : mismatched_opt) {
    ModFinding& f = b.add("Optional dependency '" + d->mod_id + "' version " + d->found.value_or("") +
                              " does not satisfy " + shown_requirement(*d),
                          FindingSeverity::Warning, FindingKind::VersionMismatch);
    with_line(f, d->note.value_or(""));
    with_line(f, "Optional dependency version mismatches may disable the integration or, for some mods, cause a crash");
  }
  for (const ModDependency* d : conflicts) {
    ModFinding& f = b.add("Conflicts with installed mod '" + d->mod_id + "'", FindingSeverity::Error,
                          FindingKind::Conflict);
    with_line(f, "'" + mod.id + "' declares it is incompatible with '" + d->mod_id + "' " + shown_requirement(*d));
    with_line(f, d->note.value_or(""));
  }

  // Each branch replaces the whole row, so the lines have to be added after the chain. A mod with
  // one missing required dependency and one conflict shows MISSING DEPENDENCY here, and the
  // conflict appears among the findings.
  CheckRow& r = b.report.dependencies_row;
  if (!missing.empty())
    r = {"MISSING DEPENDENCY", {}, required_severity};
  else if (!mismatched.empty())
    r = {"DEPENDENCY VERSION MISMATCH", {}, required_severity};
  else if (!conflicts.empty())
    r = {"CONFLICT", {}, FindingSeverity::Error};
  else if (!missing_opt.empty() || !mismatched_opt.empty())
    r = {"Missing optional dependency", {}, FindingSeverity::Warning};
  else
    r = {"OK", {}, FindingSeverity::Info};
  with_line(r, std::to_string(mod.required.size()) + " required and " + std::to_string(mod.optional.size()) +
                   " optional dependencies declared");
  if (mod.required.empty() && mod.optional.empty()) with_line(r, "The mod declares no dependencies");
  if (!skipped.empty())
    with_line(r, "Skipped " + std::to_string(skipped.size()) +
                     " dependencies that only apply to the other side: " + platform::text::join(skipped, ", "));
}

// One direct source is the normal case, the checked JAR itself, so a duplicate needs two;
// providers flagged indirect do not count. With a.jar and b.jar both declaring the ID, checking
// a.jar stores both names in duplicate_files but lists just b.jar in the finding.
void check_duplicates(const ModInfo& mod, const ProviderIndex& index, Builder& b) {
  // Without this, mods that have no ID could be reported as duplicates of each other.
  if (mod.id.empty()) return;
  auto it = index.find(mod.id);
  if (it == index.end()) return;
  std::vector<std::string> sources;
  for (const auto& p : it->second)
    if (!p.indirect) sources.push_back(p.source);
  if (sources.size() < 2) return;
  b.report.duplicate_files = sources;
  ModFinding& f = b.add("Duplicate mod ID '" + mod.id + "' in " + std::to_string(sources.size()) + " files",
                        FindingSeverity::Error, FindingKind::DuplicateModId);
  with_line(f, "Mod ID '" + mod.id +
                   "' is declared by multiple JAR files; the loader will refuse to start or pick one arbitrarily");
  for (const auto& s : sources)
    if (s != mod.file_name) with_line(f, "Also found in: " + s);
}

}  // namespace

// Takes the mod by value because the report ends up owning it. With metadata errors the loader and
// Minecraft checks give way to UNKNOWN rows, but the side, dependency and duplicate checks still
// run.
ModCheckReport explain_mod_verdict(ModInfo mod, const ModCheckContext& context, const ProviderIndex& index) {
  ModCheckReport report;
  Builder b{report};
  const std::string selected(text::trim(context.minecraft_version));
  for (const auto& e : mod.errors) {
    // The prefix of the error text is what tells a broken JAR from unreadable metadata here, so
    // the code that writes these errors has to keep it.
    const bool jar = e.starts_with("INVALID_JAR");
    ModFinding& f = b.add(jar ? "Invalid JAR" : "Invalid metadata", FindingSeverity::Error,
                          jar ? FindingKind::InvalidJar : FindingKind::InvalidMetadata);
    with_line(f, e);
    with_line(f, "The file was not modified; only its contents were read");
  }
  if (!mod.errors.empty()) {
    report.loader_row = row("UNKNOWN", "Metadata could not be read", FindingSeverity::Warning);
    report.minecraft_row = row("UNKNOWN", "Metadata could not be read", FindingSeverity::Warning);
  } else {
    check_loader(mod, context, b);
    check_minecraft(mod, selected, b);
  }
  check_side(mod, context, b);
  check_dependencies(mod, context, b);
  check_duplicates(mod, index, b);
  for (const auto& w : mod.warnings)
    with_line(b.add(w, FindingSeverity::Warning, FindingKind::Unverified),
              "Reported while reading " + (mod.metadata_file.empty() ? std::string("the JAR") : mod.metadata_file));

  // Findings rank above the side: one Error decides the verdict, then one Warning, and the mod's
  // side is used when neither is present. A server-only mod with a missing optional dependency is
  // therefore Warning, not ServerOnly.
  bool error = false, warning = false;
  for (const auto& f : report.findings) {
    error = error || f.severity == FindingSeverity::Error;
    warning = warning || f.severity == FindingSeverity::Warning;
  }
  if (error)
    report.verdict = ReportVerdict::Error;
  else if (warning)
    report.verdict = ReportVerdict::Warning;
  else
    switch (mod.side) {
      case ModSide::ClientOnly: report.verdict = ReportVerdict::ClientOnly; break;
      case ModSide::ServerOnly: report.verdict = ReportVerdict::ServerOnly; break;
      case ModSide::Both: report.verdict = ReportVerdict::Both; break;
      case ModSide::Unknown: report.verdict = ReportVerdict::Unknown; break;
    }
  // Reached with side Both, since the other sides add a finding of their own. It keeps the list
  // from being empty and, coming after the verdict, has no effect on it.
  if (report.findings.empty()) b.add("No problems detected", FindingSeverity::Info, FindingKind::None);
  report.mod = std::move(mod);
  return report;
}

}  // namespace modcheck
