// Drives the official MCP TypeScript client against a running Agent Control endpoint:
// node sdk-interop.mjs <sdk package folder> <endpoint> <bearer token>
// Prints one JSON line with what it saw; exits non-zero on any failure.
import path from "node:path";
import { pathToFileURL } from "node:url";

const [sdkDir, endpoint, token] = process.argv.slice(2);
const load = (relative) => import(pathToFileURL(path.join(sdkDir, "dist/esm", relative)).href);
const { Client } = await load("client/index.js");
const { StreamableHTTPClientTransport } = await load("client/streamableHttp.js");

const transport = new StreamableHTTPClientTransport(new URL(endpoint), {
  requestInit: { headers: { Authorization: `Bearer ${token}` } },
});
const client = new Client({ name: "zenquil-interop", version: "1.0.0" });
try {
  await client.connect(transport);
  const sessionId = transport.sessionId;
  const listed = await client.listTools();
  const called = await client.callTool({ name: "tabs_create", arguments: { name: "from-sdk" } });
  await transport.terminateSession();
  await client.close();
  console.log(JSON.stringify({
    sessionId,
    server: client.getServerVersion(),
    tools: listed.tools.map((tool) => tool.name),
    structured: called.structuredContent,
    text: called.content[0].text,
  }));
  process.exit(0);
} catch (error) {
  console.error(String(error && error.stack ? error.stack : error));
  process.exit(1);
}
