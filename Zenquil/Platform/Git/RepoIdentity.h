#pragma once

#include "Models/StatusLineData.h"

#include <QString>

#include <optional>

namespace zenquil {

// Host, owner and repository name of a git remote.
using RepoIdentity = StatusLineData::Repo;

// The repository a remote URL names, or nothing. "https://", "http://" and "ssh://" remotes
// are read as URLs (host, then the last two path components); the scp form
// "user@host:owner/name" is split at its first ":". A trailing ".git" is dropped once. Local
// paths, a ":" without "@" and paths of fewer than two components give nothing. The URL may
// hold a token, so nothing here keeps or records it.
std::optional<RepoIdentity> parseRepoIdentity(const QString& remoteURL);

} // namespace zenquil
