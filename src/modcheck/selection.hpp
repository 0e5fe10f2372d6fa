// Which metadata file of a JAR is read, and on which side each of its mods
// belongs (with the reasons, in sentences).
#pragma once

#include <string>
#include <vector>

#include "modcheck/jar.hpp"
#include "modcheck/records.hpp"

namespace modcheck {

// The loaders whose metadata entry the JAR has, in the order NeoForge,
// Forge, Quilt, Fabric.
std::vector<LoaderKind> present_loaders(const JarFile& jar);

// Chooses one metadata file for the selected loader (with the Quilt-to-Fabric
// and NeoForge-to-Forge fallbacks), reads it and completes its mods.
ReadResult<ModMetadata> read_mod_loader_metadata(const JarFile& jar, LoaderKind selected);

// The JAR's mods with side, side notes and nested mods filled. A JAR whose
// reads (its nested JARs' included) spend its inflation budget fails as an
// InvalidJar saying so.
ReadResult<std::vector<ModInfo>> detect_mod_side(const JarFile& jar, LoaderKind selected);

// Appends the sentences about a class scan.
void class_inspection_note(const ClassScan& scan, std::vector<std::string>& notes);

}  // namespace modcheck
