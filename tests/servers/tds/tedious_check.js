// Runs one batch through tedious against the TDS test server and prints the rows as JSON lines,
// so that the smoke test can compare what a real client decoded with what the server meant.
// Usage: node tedious_check.js TEDIOUS_DIR PORT USER PASSWORD SQL [rpc]
// With rpc the statement goes as a call of sp_executesql with two parameters, @a int = 5 and
// @b nvarchar = 'zz', which the server echoes back; with token it signs in with an access token;
// with tvp it passes @t, a table of an int, an nvarchar(max) of 5000 characters and a datetime2 in
// two rows (the second all NULL), and @e, an empty table of one int;
// with strict it speaks TDS 8.0 (TLS first), trusting only the CA file named by VELMO_SMOKE_TDS_CA.
const [tediousDir, port, user, password, sql, mode] = process.argv.slice(2);
const { Connection, Request, TYPES } = require(tediousDir);
const strict = mode === 'strict'
  ? { encrypt: 'strict', trustServerCertificate: false,
      cryptoCredentialsDetails: { ca: require('fs').readFileSync(process.env.VELMO_SMOKE_TDS_CA) } }
  : { encrypt: false };
const connection = new Connection({
  server: '127.0.0.1',
  // In token mode the password argument is the access token of a federated sign-in.
  authentication: mode === 'token'
    ? { type: 'azure-active-directory-access-token', options: { token: password } }
    : { type: 'default', options: { userName: user, password } },
  options: { port: Number(port), database: 'velmo', connectTimeout: 5000, ...strict },
});
connection.on('connect', (err) => {
  if (err) { console.log(JSON.stringify({ error: err.message })); process.exit(1); }
  const request = new Request(sql, (e, count) => {
    console.log(JSON.stringify(e ? { error: e.message, number: e.number } : { done: count }));
    connection.close();
  });
  request.on('row', (columns) => {
    console.log(JSON.stringify(columns.map((c) => {
      const v = c.value;
      if (typeof v === 'string' && v.length > 100) return 'text of ' + v.length;
      return Buffer.isBuffer(v) ? 'hex:' + v.toString('hex') : (typeof v === 'bigint' ? String(v) : v);
    })));
  });
  if (mode === 'tvp') {
    request.addParameter('t', TYPES.TVP, {
      name: 'Items', schema: 'dbo',
      columns: [{ name: 'n', type: TYPES.Int }, { name: 'text', type: TYPES.NVarChar, length: Infinity },
                { name: 'at', type: TYPES.DateTime2, scale: 3 }],
      rows: [[5, 'y'.repeat(5000), new Date(Date.UTC(2024, 1, 29, 13, 14, 15, 125))], [null, null, null]],
    });
    request.addParameter('e', TYPES.TVP, { name: 'Ids', columns: [{ name: 'id', type: TYPES.Int }], rows: [] });
    connection.execSql(request);
  } else if (mode === 'rpc') {
    request.addParameter('a', TYPES.Int, 5);
    request.addParameter('b', TYPES.NVarChar, 'zz');
    connection.execSql(request);
  } else {
    connection.execSqlBatch(request);
  }
});
connection.connect();
