/*
 * Checks how a mod's record, together with the selected loader, Minecraft version and side,
 * becomes a report with status rows, findings and one verdict. No JAR is read: mod() fills in a
 * record by hand, a test changes the fields it cares about, and explain() passes it on with 1.20.4
 * and the dedicated server as defaults. finding_titles() cuts the findings down to their titles,
 * so that which ones appear, and in what order, can be compared at once.
 */
#include "modcheck/verdict.hpp"

#include <gtest/gtest.h>

namespace modcheck {
namespace {

using Strings = std::vector<std::string>;

// Every loader but Fabric gets META-INF/mods.toml here, NeoForge and Quilt included, and that name
// turns up in the finding texts below.
ModInfo mod(LoaderKind loader, Strings minecraft, ModSide side = ModSide::Both) {
  ModInfo m = new_mod_info("mods/m.jar");
  m.id = "m";
  m.version = "1.0";
  m.loader = loader;
  m.metadata_file = loader == LoaderKind::Fabric ? "fabric.mod.json" : "META-INF/mods.toml";
  m.minecraft_requirements = std::move(minecraft);
  m.side = side;
  return m;
}

// Takes the record by value, so a test can pass the same one again with another side, as the
// client-only case does.
ModCheckReport explain(ModInfo m, LoaderKind selected, std::string mc = "1.20.4",
                       CheckSide side = CheckSide::DedicatedServer) {
  return explain_mod_verdict(std::move(m), ModCheckContext{mc, side, selected}, {});
}

Strings finding_titles(const ModCheckReport& r) {
  Strings out;
  for (const auto& f : r.findings) out.push_back(f.title);
  return out;
}

TEST(ModCheckVerdict, LoaderRows) {
  struct Case {
    LoaderKind mod, selected;
    std::string mc;
    std::string status;
    // The verdict the loader row would give by itself. Both means that the row has nothing to
    // object to; the "*" range used below then still raises the verdict to Warning.
    ReportVerdict verdict;
  };
  const Case cases[] = {
      {LoaderKind::Forge, LoaderKind::Forge, "1.20.4", "OK", ReportVerdict::Both},
      {LoaderKind::Forge, LoaderKind::NeoForge, "1.20.1", "WARNING", ReportVerdict::Warning},
      {LoaderKind::Forge, LoaderKind::NeoForge, " 1.20.1.0", "WARNING", ReportVerdict::Warning},
      {LoaderKind::Forge, LoaderKind::NeoForge, "1.20.4", "WRONG LOADER", ReportVerdict::Error},
      {LoaderKind::NeoForge, LoaderKind::Forge, "1.20.1", "WRONG LOADER", ReportVerdict::Error},
      {LoaderKind::Fabric, LoaderKind::Quilt, "1.20.4", "OK", ReportVerdict::Both},
      {LoaderKind::Quilt, LoaderKind::Fabric, "1.20.4", "WRONG LOADER", ReportVerdict::Error},
      {LoaderKind::Unknown, LoaderKind::Forge, "1.20.4", "UNKNOWN", ReportVerdict::Warning},
  };
  for (const auto& c : cases) {
    ModCheckReport r = explain(mod(c.mod, {"*"}), c.selected, c.mc);
    EXPECT_EQ(r.loader_row.status, c.status) << loader_kind_name(c.mod) << " on " << loader_kind_name(c.selected);
    // "*" is unrestricted, a warning: only an error outranks it.
    EXPECT_EQ(r.verdict, c.verdict == ReportVerdict::Both ? ReportVerdict::Warning : c.verdict);
  }
  // "1.20.x" is a real restriction, so no range warning hides the result: the row has a second
  // line, yet there is no problem to report.
  ModCheckReport quilt = explain(mod(LoaderKind::Fabric, {"1.20.x"}), LoaderKind::Quilt);
  EXPECT_EQ(quilt.loader_row.lines.size(), 2u);
  EXPECT_EQ(finding_titles(quilt), Strings{"No problems detected"});
  ModCheckReport wrong = explain(mod(LoaderKind::NeoForge, {"[1.20,)"}), LoaderKind::Forge);
  EXPECT_EQ(finding_titles(wrong), Strings{"Built for NeoForge, but Forge was selected"});
  // The file name comes from the record and the loader name from its loader field, which is why
  // mods.toml is called NeoForge metadata here.
  EXPECT_EQ(wrong.findings[0].lines, (Strings{"The JAR contains META-INF/mods.toml which is NeoForge metadata",
                                              "Forge cannot load NeoForge mods"}));
  EXPECT_EQ(wrong.loader_row.lines, Strings{"Mod targets NeoForge, selected Forge"});
}

TEST(ModCheckVerdict, MinecraftRows) {
  struct Case {
    LoaderKind loader;
    Strings requirements;
    std::string mc;
    std::string status;
    Strings titles;
  };
  // One accepting range is enough, so with 1.20.4 the malformed "[1.19" does no harm. With 1.19.2
  // the readable range refuses and the other cannot be judged, so the answer is UNKNOWN and not
  // INCOMPATIBLE VERSION. An empty list is UNKNOWN as well, while a bare "1.20.1" on Forge is
  // UNVERIFIED.
  const Case cases[] = {
      {LoaderKind::Forge, {"[1.20,1.21)", "[1.19"}, "1.20.4", "OK", {"No problems detected"}},
      {LoaderKind::Forge,
       {"[1.20,1.21)", "[1.19"},
       "1.19.2",
       "UNKNOWN",
       {"Minecraft version range could not be parsed"}},
      {LoaderKind::Forge,
       {"[1.20,1.21)"},
       "1.19.2",
       "INCOMPATIBLE VERSION",
       {"Requires Minecraft [1.20,1.21), selected 1.19.2"}},
      {LoaderKind::Forge, {"1.20.1"}, "1.20.4", "UNVERIFIED", {"Minecraft version range is unrestricted"}},
      {LoaderKind::Fabric, {"1.19.x", "1.20.x"}, "1.20.4", "OK", {"No problems detected"}},
      {LoaderKind::Fabric, {}, "1.20.4", "UNKNOWN", {"No Minecraft version declared"}},
  };
  for (const auto& c : cases) {
    ModCheckReport r = explain(mod(c.loader, c.requirements), c.loader, c.mc);
    EXPECT_EQ(r.minecraft_row.status, c.status) << c.mc;
    EXPECT_EQ(finding_titles(r), c.titles) << c.mc;
  }
  ModCheckReport unparsed = explain(mod(LoaderKind::Forge, {"[1.20,1.21)", "[1.19"}), LoaderKind::Forge, "1.19.2");
  // Both ranges are shown, joined by " | ", but only the malformed one gets a reason.
  EXPECT_EQ(unparsed.findings[0].lines,
            (Strings{"Declared: [1.20,1.21) | [1.19", "malformed Maven range '[1.19': missing closing bracket"}));
  EXPECT_EQ(unparsed.verdict, ReportVerdict::Warning);
  ModCheckReport bare = explain(mod(LoaderKind::Forge, {"1.20.1"}), LoaderKind::Forge);
  // The row says that 1.20.1 accepts 1.20.4, which looks odd until the last line explains that a
  // bare Maven version excludes nothing.
  EXPECT_EQ(bare.minecraft_row.lines,
            (Strings{"Declared Minecraft range '1.20.1' accepts 1.20.4",
                     "The range does not restrict the Minecraft version, so any version is accepted by the loader",
                     "'1.20.1' is a bare Maven version (soft requirement) which the loader treats as matching any "
                     "version"}));
}

// The status is set by hand, so these tests cover how a missing dependency is reported and not how
// it is looked up.
ModDependency dependency(std::string id, std::string requirement, DependencyStatus status, bool mandatory = true) {
  ModDependency d;
  d.mod_id = std::move(id);
  d.requirement = std::move(requirement);
  d.status = status;
  d.mandatory = mandatory;
  return d;
}

TEST(ModCheckVerdict, SidesAndDependencies) {
  // A client-only mod missing a required dependency, checked for the server.
  ModInfo client = mod(LoaderKind::Forge, {"[1.20,)"}, ModSide::ClientOnly);
  // A blank requirement reads "(any version)" in the title, just as "*" does for the optional
  // dependency below.
  client.required = {dependency("lib", " ", DependencyStatus::Missing)};
  ModCheckReport r = explain(client, LoaderKind::Forge);
  EXPECT_EQ(r.verdict, ReportVerdict::Warning);
  EXPECT_EQ(r.mod.side, ModSide::ClientOnly);
  // The finding about the side comes before the one about the dependency, and the index used next
  // relies on that.
  EXPECT_EQ(finding_titles(r), (Strings{"Client-only mod", "Missing required dependency 'lib' (any version)"}));
  EXPECT_EQ(r.findings[1].severity, FindingSeverity::Warning);
  EXPECT_EQ(
      r.findings[1].lines.back(),
      "The mod itself is client-only, so on a dedicated server this is reported as a warning rather than an error");
  EXPECT_EQ(r.dependencies_row.status, "MISSING DEPENDENCY");
  EXPECT_EQ(r.dependencies_row.severity, FindingSeverity::Warning);
  // The same for the client is an error.
  EXPECT_EQ(explain(client, LoaderKind::Forge, "1.20.4", CheckSide::Client).verdict, ReportVerdict::Error);

  ModInfo optional = mod(LoaderKind::Forge, {"[1.20,)"});
  optional.optional = {dependency("extra", "*", DependencyStatus::Missing, false)};
  ModCheckReport o = explain(optional, LoaderKind::Forge);
  EXPECT_EQ(o.dependencies_row.status, "Missing optional dependency");
  EXPECT_EQ(o.verdict, ReportVerdict::Warning);
  EXPECT_EQ(o.findings[0].lines[0], "'m' optionally integrates with 'extra' (any version)");

  // With nothing wrong the verdict is the mod's own side, so a client-only mod checked for the
  // server is ClientOnly and not an error.
  EXPECT_EQ(explain(mod(LoaderKind::Forge, {"[1.20,)"}, ModSide::ClientOnly), LoaderKind::Forge).verdict,
            ReportVerdict::ClientOnly);
  ModCheckReport server = explain(mod(LoaderKind::Forge, {"[1.20,)"}, ModSide::ServerOnly), LoaderKind::Forge);
  EXPECT_EQ(server.verdict, ReportVerdict::ServerOnly);
  EXPECT_EQ(server.findings[0].lines, Strings{"Intended for the dedicated server only"});

  ModInfo unknown = mod(LoaderKind::Forge, {"[1.20,)"}, ModSide::Unknown);
  // Side notes become the first lines of the side finding, ahead of the advice. Each warning
  // becomes a finding of its own, with the warning as title and the metadata file as its source.
  unknown.side_notes = {"why"};
  unknown.warnings = {"Odd thing"};
  ModCheckReport u = explain(unknown, LoaderKind::Forge);
  EXPECT_EQ(u.verdict, ReportVerdict::Warning);
  EXPECT_EQ(finding_titles(u), (Strings{"Side could not be determined", "Odd thing"}));
  EXPECT_EQ(u.findings[0].lines, (Strings{"why", "Check the mod's documentation before installing it on the server"}));
  EXPECT_EQ(u.findings[1].lines, Strings{"Reported while reading META-INF/mods.toml"});
  EXPECT_EQ(u.side_row.status, "UNKNOWN");
}

}  // namespace
}  // namespace modcheck
