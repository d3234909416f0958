#pragma once

#include "Platform/DevelopmentRun/RecursiveDevelopmentRunContext.h"
#include "Platform/DevelopmentRun/RecursiveDevelopmentRuntimeManifest.h"
#include "Platform/DevelopmentRun/RecursiveDevelopmentRuntimeState.h"

#include <QString>

namespace zenquil {

// Keeps a development run's manifest in its own folder current. A write that fails costs one
// "recursive_development.run.manifest_failed" span and nothing else: the run goes on.
class RecursiveRunManifestWriter {
public:
    static constexpr char kFileName[] = "recursive-development-runtime.json";

    // This process's manifest, under the user's data folder.
    static void write(RecursiveDevelopmentRuntimeState state, const RecursiveDevelopmentRunContext::Run& run,
                      const QString& title);
    // The given manifest, in the run's folder under dataFolder. Whether the file was written.
    static bool write(const RecursiveDevelopmentRuntimeManifest& manifest, const RecursiveDevelopmentRunContext::Run& run,
                      const QString& dataFolder);

    // dataFolder + the run's persistence subdirectory, standardised.
    static QString runFolder(const RecursiveDevelopmentRunContext::Run& run, const QString& dataFolder);

    RecursiveRunManifestWriter() = delete;
};

} // namespace zenquil
