// Drives the official MCP TypeScript client over stdio against the built bridge, which
// relays to a running Agent Control endpoint:
//   node bridge-sdk-peer.mjs <sdk folder> <bridge> <endpoint> <token> session
//   node bridge-sdk-peer.mjs <sdk folder> <bridge> <endpoint> <token> revoked
// "session" checks every answer of a whole session. "revoked" initializes, prints
// {"phase":"connected"}, waits for one line on its standard input (the credential is revoked
// meanwhile) and then expects its next request to fail promptly.
// Prints one JSON line with what it saw; exits non-zero on any failure.
import path from "node:path";
import readline from "node:readline";
import { pathToFileURL } from "node:url";

const [sdkDir, bridge, endpoint, token, mode] = process.argv.slice(2);
const load = (relative) => import(pathToFileURL(path.join(sdkDir, "dist/esm", relative)).href);
const { Client } = await load("client/index.js");
const { StdioClientTransport } = await load("client/stdio.js");

function check(condition, what) {
  if (!condition) throw new Error(`unexpected answer: ${what}`);
}

const transport = new StdioClientTransport({
  command: bridge,
  args: [],
  env: { HOME: process.env.HOME, PATH: process.env.PATH, ZENQUIL_MCP_ENDPOINT: endpoint, ZENQUIL_MCP_TOKEN: token },
  stderr: "pipe",
});
let stderr = "";
transport.stderr.on("data", (chunk) => (stderr += chunk));
const client = new Client({ name: "zenquil-bridge-peer", version: "1.0.0" });

// The bridge's exit, once it has gone.
async function exitOf(child) {
  if (child.exitCode === null && child.signalCode === null)
    await new Promise((resolve) => child.once("close", resolve));
  return { exitCode: child.exitCode, signal: child.signalCode };
}

try {
  await client.connect(transport);
  const child = transport._process;
  check(client.getServerVersion()?.name === "Zenquil", "server name");

  if (mode === "session") {
    const tools = (await client.listTools()).tools;
    check(tools.length > 0 && tools.every((t) => t.name && t.inputSchema?.type === "object"), "tools/list");
    const resources = (await client.listResources()).resources;
    check(resources.every((r) => r.uri && r.name), "resources/list");
    const reads = [];
    for (const resource of resources) {
      const read = await client.readResource({ uri: resource.uri });
      check(read.contents.length === 1, `contents of ${resource.uri}`);
      const [content] = read.contents;
      check(content.uri === resource.uri && content.mimeType === "application/json", `read ${resource.uri}`);
      JSON.parse(content.text);
      reads.push(resource.uri);
    }
    // A diagnostics tool reads only; while none is offered, a profile made in the test's own
    // settings shows the call reached the application.
    const diagnostics = tools.find((t) => t.name === "diagnostics_query_invariants");
    const call = diagnostics
      ? { name: diagnostics.name, arguments: {} }
      : { name: "profiles_create", arguments: { name: "Through the bridge", harness: "codex" } };
    const called = await client.callTool(call);
    check(!called.isError && called.content?.[0]?.type === "text", `tools/call ${call.name}`);
    JSON.parse(called.content[0].text);
    check(typeof called.structuredContent === "object", "structured content");
    check(JSON.stringify(await client.ping()) === "{}", "ping");
    await client.close();
    const exit = await exitOf(child);
    console.log(JSON.stringify({
      tools: tools.map((t) => t.name),
      resources: resources.map((r) => r.uri),
      reads,
      called: call.name,
      structured: called.structuredContent,
      ...exit,
      stderr,
    }));
  } else {
    console.log(JSON.stringify({ phase: "connected" }));
    const input = readline.createInterface({ input: process.stdin });
    await new Promise((resolve) => input.once("line", resolve));
    input.close();
    const started = Date.now();
    let error = null;
    try {
      await client.listTools(undefined, { timeout: 30000 });
    } catch (e) {
      error = String(e && e.message ? e.message : e);
    }
    const elapsedMs = Date.now() - started;
    const exit = await exitOf(child);
    await client.close();
    console.log(JSON.stringify({ error, elapsedMs, ...exit, stderr }));
  }
  process.exit(0);
} catch (error) {
  console.error(String(error && error.stack ? error.stack : error));
  console.error(`bridge stderr: ${stderr}`);
  process.exit(1);
}
