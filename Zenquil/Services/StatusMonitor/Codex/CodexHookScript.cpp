#include "Services/StatusMonitor/Codex/CodexHookScript.h"

#include "Services/StatusMonitor/PaneRuntimeFiles.h"
#include "Support/PrivateFile.h"

namespace zenquil {

// The record replaces the old one by a rename, so a reader never sees half of it. The scratch
// file gets a fresh name opened with O_EXCL|O_NOFOLLOW: a link planted in the runtime folder
// is never written through, and a scratch file left by a killed run blocks nothing.
QByteArray CodexHookScript::text()
{
    return QByteArrayLiteral(
        "#!/usr/bin/env python3\n"
        "import json\n"
        "import os\n"
        "import sys\n"
        "import time\n"
        "\n"
        "payload = json.load(sys.stdin)\n"
        "record = {\n"
        "    \"pane_id\": os.environ.get(\"ZENQUIL_PANE_ID\", \"\"),\n"
        "    \"tab_id\": os.environ.get(\"ZENQUIL_TAB_ID\", \"\"),\n"
        "    \"session_id\": payload.get(\"session_id\", \"\"),\n"
        "    \"cwd\": payload.get(\"cwd\", \"\"),\n"
        "    \"model\": payload.get(\"model\"),\n"
        "    \"transcript_path\": payload.get(\"transcript_path\"),\n"
        "    \"hook_event_name\": payload.get(\"hook_event_name\", \"\"),\n"
        "    \"timestamp\": time.time()\n"
        "}\n"
        "path = os.environ[\"ZENQUIL_CODEX_HOOK_RECORD_PATH\"]\n"
        "tmp_path = \"%s.%d.%s.tmp\" % (path, os.getpid(), os.urandom(6).hex())\n"
        "fd = os.open(tmp_path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)\n"
        "try:\n"
        "    with os.fdopen(fd, \"w\", encoding=\"utf-8\") as handle:\n"
        "        json.dump(record, handle, separators=(\",\", \":\"))\n"
        "    os.replace(tmp_path, path)\n"
        "except BaseException:\n"
        "    os.unlink(tmp_path)\n"
        "    raise");
}

void CodexHookScript::install(const QString& scriptPath, const QString& recordPath)
{
    PrivateFile::write(scriptPath, text(), PrivateFile::Options{0700, false});
    PaneRuntimeFiles::createEmpty(recordPath);
}

} // namespace zenquil
