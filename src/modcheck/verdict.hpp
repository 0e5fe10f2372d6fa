// The report of one checked mod: findings a user reads, four status rows and
// one verdict.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "modcheck/records.hpp"

namespace modcheck {

enum class FindingSeverity : std::uint8_t { Info = 0, Warning = 1, Error = 2 };

// The values double as indexes into the table in finding_kind_name, so they must stay contiguous
// from 0 and in step with it.
enum class FindingKind : std::uint8_t {
  None = 0,
  ClientOnly = 1,
  ServerOnly = 2,
  SideUnknown = 3,
  MinecraftVersion = 4,
  LoaderMismatch = 5,
  MissingDependency = 6,
  VersionMismatch = 7,
  Conflict = 8,
  DuplicateModId = 9,
  InvalidJar = 10,
  InvalidMetadata = 11,
  Unverified = 12,
};

// `Both` is also what the pack scan calls "Ok".
enum class ReportVerdict : std::uint8_t {
  Both = 0,
  ClientOnly = 1,
  ServerOnly = 2,
  Warning = 3,
  Error = 4,
  Unknown = 5
};

std::string_view finding_severity_name(FindingSeverity s);
std::string_view finding_kind_name(FindingKind k);
std::string_view report_verdict_name(ReportVerdict v);

struct ModFinding {
  std::string title;
  std::vector<std::string> lines;
  FindingSeverity severity = FindingSeverity::Info;
  FindingKind kind = FindingKind::None;
};

struct CheckRow {
  std::string status;
  std::vector<std::string> lines;
  FindingSeverity severity = FindingSeverity::Info;
};

struct ModCheckReport {
  ModInfo mod;
  // Stays Unknown until explain_mod_verdict derives it from the collected findings.
  ReportVerdict verdict = ReportVerdict::Unknown;
  std::vector<ModFinding> findings;
  CheckRow loader_row;
  CheckRow minecraft_row;
  CheckRow side_row;
  CheckRow dependencies_row;
  // Empty unless at least two JARs declare the mod's ID directly; then it holds the names of all
  // those sources, not just the other ones.
  std::vector<std::string> duplicate_files;

  // The names the pack scan reads the report by.
  const std::filesystem::path& path() const { return mod.path; }
  const std::string& mod_id() const { return mod.id; }
  const std::string& display_name() const { return mod.name; }
  const std::string& file_name() const { return mod.file_name; }
  ReportVerdict status() const { return verdict; }
};

// Works on findings and rows alike, as it needs nothing but a lines vector of strings. The text is
// copied, so a temporary may be passed.
template <class Item>
Item& with_line(Item& item, std::string_view text) {
  item.lines.emplace_back(text);
  return item;
}

// The context and index are read during the call and not kept. The report owns its mod, so a
// caller that still needs the mod passes a copy.
ModCheckReport explain_mod_verdict(ModInfo mod, const ModCheckContext& context, const ProviderIndex& index);

}  // namespace modcheck
