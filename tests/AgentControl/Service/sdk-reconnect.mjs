// Opens sessions with the official MCP TypeScript client again and again on one bearer token,
// the way a client that crashes and reconnects does, never ending one:
// node sdk-reconnect.mjs <sdk package folder> <endpoint> <bearer token> <sessions>
// Prints one JSON line: each session's id, whether each one still lists tools afterwards, and
// the error the first one got. Exits non-zero on any failure outside those calls.
import path from "node:path";
import { pathToFileURL } from "node:url";

const [sdkDir, endpoint, token, count] = process.argv.slice(2);
const load = (relative) => import(pathToFileURL(path.join(sdkDir, "dist/esm", relative)).href);
const { Client } = await load("client/index.js");
const { StreamableHTTPClientTransport } = await load("client/streamableHttp.js");

try {
  const clients = [];
  for (let i = 0; i < Number(count); ++i) {
    const transport = new StreamableHTTPClientTransport(new URL(endpoint), {
      requestInit: { headers: { Authorization: `Bearer ${token}` } },
    });
    const client = new Client({ name: `zenquil-reconnect-${i}`, version: "1.0.0" });
    // A stream the server ends is no failure of the test.
    client.onerror = () => {};
    await client.connect(transport);
    clients.push({ client, transport });
  }
  const sessions = clients.map(({ transport }) => transport.sessionId);
  const lists = [];
  let firstError = null;
  for (const [i, { client }] of clients.entries()) {
    try {
      await client.listTools();
      lists.push(true);
    } catch (error) {
      lists.push(false);
      if (i === 0) firstError = String(error && error.message ? error.message : error);
    }
  }
  console.log(JSON.stringify({ sessions, lists, firstError }));
  process.exit(0);
} catch (error) {
  console.error(String(error && error.stack ? error.stack : error));
  process.exit(1);
}
