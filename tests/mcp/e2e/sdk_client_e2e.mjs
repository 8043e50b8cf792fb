// Drives `velmo --mcp` with the official MCP SDK client against the running program (offscreen):
// identity, capabilities, the ten tools, reads on SQLite, refusals (hostile texts included) and
// argument errors.
// Usage: node sdk_client_e2e.mjs <velmo executable> <sdk node_modules folder>
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const [velmo, modules] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(modules), 'x.js'));
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'velmo-mcp-e2e-'));
const dirs = {};
for (const name of ['data', 'state', 'config', 'run']) {
  dirs[name] = path.join(root, name);
  fs.mkdirSync(dirs[name], { mode: 0o700 });
}
const dataFolder = path.join(dirs.data, 'Velmo');
fs.mkdirSync(dataFolder);
const dbFile = path.join(root, 'lite.db');
execFileSync('python3', ['-c',
  `import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); ` +
  `c.executescript("CREATE TABLE t (id INTEGER, name TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300) INSERT INTO t SELECT i, 'row '||i FROM n; CREATE VIEW v AS SELECT id FROM t; ` +
  `CREATE TABLE big (id INTEGER, n INTEGER); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1500) INSERT INTO big SELECT i, 0 FROM n;"); c.commit()`,
  dbFile]);
const record = (id, access) => ({ id, name: id, kind: 'sqlite', path: dbFile, host: '', port: 0,
  user: '', ai_access: access });
fs.writeFileSync(path.join(dataFolder, 'connections.json'),
  JSON.stringify([record('lite', 'read_only'), record('hidden', 'off'),
    record('lite-w', 'propose_writes'), record('lite-auto', 'auto_writes')]));
fs.writeFileSync(path.join(dataFolder, 'preferences.json'),
  JSON.stringify({ mcp: { enabled: true, max_rows: 200, timeout_secs: 30 } }));

const env = { ...process.env, QT_QPA_PLATFORM: 'offscreen', XDG_DATA_HOME: dirs.data,
  XDG_STATE_HOME: dirs.state, XDG_CONFIG_HOME: dirs.config, XDG_RUNTIME_DIR: dirs.run };
const program = spawn(velmo, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
let programErr = '';
program.stderr.on('data', (d) => { programErr += d; });

const socket = path.join(dirs.run, 'velmo', `mcp-${process.getuid()}.sock`);
const started = Date.now();
while (!fs.existsSync(socket)) {
  if (Date.now() - started > 20000) {
    program.kill('SIGKILL');
    throw new Error('the program did not open its MCP endpoint: ' + programErr);
  }
  await new Promise((r) => setTimeout(r, 100));
}

let passed = 0;
let failed = 0;
async function check(name, body) {
  try {
    await body();
    passed++;
    console.log(`ok ${name}`);
  } catch (e) {
    failed++;
    console.log(`FAILED ${name}: ${e.stack || e}`);
  }
}

const client = new Client({ name: 'e2e client', version: '1.0.0' });
const transport = new StdioClientTransport({ command: velmo, args: ['--mcp'], env, stderr: 'pipe' });
try {
  await client.connect(transport);
  await check('identity and capabilities', async () => {
    assert.deepEqual(client.getServerVersion(), { name: 'Velmo', version: '0.8.2' });
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    assert.match(client.getInstructions(), /^Access to the database connections/);
  });
  await check('ten tools sorted with their schemas', async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), ['describe_table', 'explain', 'get_change_status',
      'list_connections', 'list_tables', 'propose_change', 'run_command', 'run_select',
      'sample_rows', 'search_objects']);
    const select = tools.find((t) => t.name === 'run_select');
    assert.deepEqual(select.inputSchema.required, ['connection_id', 'sql']);
    assert.equal(select.inputSchema.title, 'RunSelectParams');
    assert.deepEqual(Object.keys(tools[0]), ['name', 'description', 'inputSchema']);
  });
  const call = async (name, args) => {
    const result = await client.callTool({ name, arguments: args });
    return { isError: result.isError, text: result.content[0].text };
  };
  await check('list_connections shows only the opened connection', async () => {
    const r = await call('list_connections', {});
    assert.equal(r.isError, false);
    assert.deepEqual(JSON.parse(r.text), [{ id: 'lite', name: 'lite', kind: 'sqlite' },
      { id: 'lite-w', name: 'lite-w', kind: 'sqlite' }, { id: 'lite-auto', name: 'lite-auto', kind: 'sqlite' }]);
  });
  await check('list_tables names tables then views', async () => {
    const r = await call('list_tables', { connection_id: 'lite', database: 'main' });
    assert.deepEqual(JSON.parse(r.text).tables, [{ name: 'big', type: 'table' }, { name: 't', type: 'table' },
      { name: 'v', type: 'view' }]);
  });
  await check('describe_table answers the columns in the default database', async () => {
    const r = await call('describe_table', { connection_id: 'lite', table: 't' });
    assert.equal(r.isError, false, r.text);
    const out = JSON.parse(r.text);
    assert.deepEqual(Object.keys(out), ['database', 'table', 'columns', 'primary_key', 'indexes',
      'foreign_keys', 'table_info']);
    assert.equal(out.database, 'main');
    assert.deepEqual(out.columns.map((c) => [c.name, c.type]), [['id', 'INTEGER'], ['name', 'TEXT']]);
    const describeSchema = (await client.listTools()).tools.find((t) => t.name === 'describe_table');
    assert.deepEqual(describeSchema.inputSchema.required, ['connection_id', 'table']);
  });
  await check('run_select reads rows and truncates at max_rows', async () => {
    const r = await call('run_select', { connection_id: 'lite', sql: 'SELECT id, name FROM t ORDER BY id', max_rows: 2 });
    assert.equal(r.isError, false, r.text);
    const out = JSON.parse(r.text);
    assert.deepEqual(out.rows, [[1, 'row 1'], [2, 'row 2']]);
    assert.equal(out.truncated_by, 'max_rows');
    const all = JSON.parse((await call('run_select', { connection_id: 'lite', sql: 'SELECT id FROM t' })).text);
    assert.equal(all.returned_rows, 200);
  });
  await check('a write is refused', async () => {
    const r = await call('run_select', { connection_id: 'lite', sql: 'DELETE FROM t' });
    assert.equal(r.isError, true);
    assert.match(r.text, /^NOT_READ_ONLY: /);
  });
  await check('run_command sends SQL connections to run_select', async () => {
    const r = await call('run_command', { connection_id: 'lite', command: 'GET k' });
    assert.equal(r.isError, true);
    assert.equal(r.text, 'WRONG_KIND: Use run_select for SQL connections.');
    const schema = (await client.listTools()).tools.find((t) => t.name === 'run_command').inputSchema;
    assert.deepEqual(schema.required, ['connection_id', 'command']);
  });
  await check('a closed connection is not found', async () => {
    const r = await call('run_select', { connection_id: 'hidden', sql: 'SELECT 1' });
    assert.equal(r.text, 'CONNECTION_NOT_FOUND: No AI-accessible connection has this id.');
  });
  await check('argument errors are tool results', async () => {
    const r = await call('run_select', { connection_id: 'lite' });
    assert.equal(r.isError, true);
    assert.equal(r.text, 'failed to deserialize parameters: missing field `sql`');
  });
  await check('a proposed change waits for the user and any client can follow it by its id', async () => {
    const missing = await call('propose_change', { connection_id: 'lite-w', statements: ['DELETE FROM t WHERE id = 1'], reason: '   ' });
    assert.equal(missing.text, 'MISSING_REASON: reason must say why the change is needed.');
    const readOnly = await call('propose_change', { connection_id: 'lite', statements: ['DELETE FROM t WHERE id = 1'], reason: 'r' });
    assert.equal(readOnly.text, 'WRITE_NOT_ALLOWED: This connection is read-only for AI tools.');
    const notAWrite = await call('propose_change', { connection_id: 'lite-w', statements: ['SELECT 1'], reason: 'r' });
    assert.equal(notAWrite.text, 'NOT_A_WRITE: statement 1: this is a read-only query; use run_select instead');
    const r = await call('propose_change', { connection_id: 'lite-w', statements: ['UPDATE t SET name = \'renamed\' WHERE id = 2'],
      reason: 'rename the second row', wait_seconds: 0 });
    assert.equal(r.isError, false, r.text);
    const pending = JSON.parse(r.text);
    assert.deepEqual(Object.keys(pending), ['status', 'message', 'connection_id', 'database', 'statements', 'note', 'proposal_id']);
    assert.equal(pending.status, 'pending');
    const status = JSON.parse((await call('get_change_status', { proposal_id: pending.proposal_id, wait_seconds: 0 })).text);
    assert.equal(status.status, 'pending');
    // Nothing ran: the row is as it was.
    const row = JSON.parse((await call('run_select', { connection_id: 'lite', sql: 'SELECT name FROM t WHERE id = 2' })).text);
    assert.deepEqual(row.rows, [['row 2']]);
    // Another client session (an AI tool whose bridge started again) follows it by its id.
    const other = new Client({ name: 'other client', version: '1.0.0' });
    await other.connect(new StdioClientTransport({ command: velmo, args: ['--mcp'], env, stderr: 'pipe' }));
    try {
      const theirs = await other.callTool({ name: 'get_change_status', arguments: { proposal_id: pending.proposal_id, wait_seconds: 0 } });
      assert.equal(JSON.parse(theirs.content[0].text).status, 'pending', theirs.content[0].text);
      const unknown = await other.callTool({ name: 'get_change_status', arguments: { proposal_id: 987654321, wait_seconds: 0 } });
      assert.equal(unknown.content[0].text, 'PROPOSAL_NOT_FOUND: No change proposal has this id, or it was cleaned up.');
    } finally {
      await other.close().catch(() => {});
    }
  });
  await check('an ordinary automatic write runs at once', async () => {
    const r = await call('propose_change', { connection_id: 'lite-auto', statements: ['UPDATE t SET name = \'auto\' WHERE id = 3'], reason: 'fix a name' });
    assert.equal(r.isError, false, r.text);
    const ran = JSON.parse(r.text);
    assert.equal(ran.status, 'succeeded', r.text);
    assert.equal(ran.proposal_id, undefined);
    assert.deepEqual(ran.statements, [{ text: "UPDATE t SET name = 'auto' WHERE id = 3", estimated_rows: 1, affected_rows: 1 }]);
    const row = JSON.parse((await call('run_select', { connection_id: 'lite', sql: 'SELECT name FROM t WHERE id = 3' })).text);
    assert.deepEqual(row.rows, [['auto']]);
  });
  await check('hostile texts are refused and change nothing on the file', async () => {
    const written = path.join(root, 'written.txt');
    for (const [sql, code] of [
      ['SELECT 1;\u0000DELETE FROM t', 'UNREADABLE_TEXT'],
      [`SELECT $a(--) , writefile('${written}', 'x')`, 'UNREADABLE_TEXT'],
      [`SELECT 1 -- x\r, writefile('${written}', 'x')`, 'UNREADABLE_TEXT'],
      [`SELECT 1 --\r\n, writefile('${written}', 'x')`, 'FORBIDDEN_FUNCTION'],
      ['SELECT 1 \u000b+ 1', 'UNREADABLE_TEXT'],
    ]) {
      const r = await call('run_select', { connection_id: 'lite', sql });
      assert.equal(r.isError, true, sql);
      assert.match(r.text, new RegExp(`^${code}: `), sql);
    }
    for (const id of ['lite-w', 'lite-auto']) {
      const r = await call('propose_change', { connection_id: id, reason: 'r', wait_seconds: 0,
        statements: ["UPDATE t SET name = 'x' WHERE id = 5 -- note\r OR 1 = 1"] });
      assert.match(r.text, /^UNREADABLE_TEXT: statement 1: /, id);
    }
    assert.equal(fs.existsSync(written), false);
    const left = JSON.parse((await call('run_select', { connection_id: 'lite', sql: "SELECT count(*) FROM t WHERE name = 'x'" })).text);
    assert.deepEqual(left.rows, [[0]]);
  });
  await check('an automatic change is estimated and run as the text reads', async () => {
    const sql = "UPDATE t SET name = name WHERE id = 4 -- only four?\r\n OR id > 10";
    const r = await call('propose_change', { connection_id: 'lite-auto', statements: [sql], reason: 'touch rows' });
    assert.equal(r.isError, false, r.text);
    const ran = JSON.parse(r.text);
    assert.equal(ran.status, 'succeeded', r.text);
    assert.deepEqual(ran.statements, [{ text: sql, estimated_rows: 291, affected_rows: 291 }]);
  });
  await check('an automatic change that changes more rows than it counted waits for the user', async () => {
    // The count runs on a read-only session, which the WHERE tells apart: 1 row there, 1500 in the run.
    const sql = 'UPDATE big SET n = 1 WHERE id <= 1500 - 1499 * (SELECT query_only FROM pragma_query_only)';
    const r = await call('propose_change', { connection_id: 'lite-auto', statements: [sql], reason: 'touch rows', wait_seconds: 0 });
    assert.equal(r.isError, false, r.text);
    const waiting = JSON.parse(r.text);
    assert.equal(waiting.status, 'pending', r.text);
    assert.match(waiting.message, /^needs approval: affects more than 1000 rows\. /);
    const left = JSON.parse((await call('run_select', { connection_id: 'lite', sql: 'SELECT sum(n) FROM big' })).text);
    assert.deepEqual(left.rows, [[0]]);
  });
  await check('an unknown tool is a protocol error', async () => {
    await assert.rejects(client.callTool({ name: 'Run_Select', arguments: {} }), /tool not found/);
  });
} finally {
  await client.close().catch(() => {});
  program.kill('SIGTERM');
  await new Promise((r) => program.once('exit', r));
  fs.rmSync(root, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
