// Runs the MongoDB wire-protocol server of the npm test peer on 127.0.0.1 until SIGTERM.
// Arguments: the unpacked package folder, the port, the file that receives this process's id.
import { writeFileSync } from 'node:fs';

const [folder, portText, pidFile] = process.argv.slice(2);
const port = Number(portText);
const { CongoServer } = await import(`${folder}/dist_ts/congodb/index.js`);
const server = new CongoServer({ port, host: '127.0.0.1' });
await server.start();
writeFileSync(pidFile, `${process.pid}\n`);
console.log(`ready ${port}`);

const stop = async () => {
  await server.stop();
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
