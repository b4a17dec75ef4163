// The peer's half of the side-by-side sync benchmark: matrix-js-sdk against the benchmark's local
// deployment. Times the client from startClient() (its own start-up requests, then the first sync) to
// the "PREPARED" sync state, when the first reply has been applied, and measures how much the process's
// resident memory grew meanwhile. Prints one JSON line like the other client's, plus the growth left
// after a full garbage collection.
//
//   node --expose-gc sync.mjs <origin>
import { ClientEvent, SyncState, createClient } from "matrix-js-sdk";
import { logger } from "matrix-js-sdk/lib/logger.js";

const origin = process.argv[2];
if (!origin) {
    console.error("usage: node --expose-gc sync.mjs <origin>");
    process.exit(2);
}
// Logging to the terminal would be timed as well.
logger.setLevel("silent");

const kib = (bytes) => Math.round(bytes / 1024);

const client = createClient({
    baseUrl: origin,
    accessToken: "peer-token",
    userId: "@alice:nembra.test",
    deviceId: "PEER",
});

global.gc?.();
const before = process.memoryUsage().rss;
const start = performance.now();
const prepared = new Promise((resolve, reject) => {
    client.on(ClientEvent.Sync, (state, _previous, data) => {
        if (state === SyncState.Prepared) resolve(performance.now() - start);
        else if (state === SyncState.Error) reject(data?.error ?? new Error("sync failed"));
    });
});
await client.startClient({ initialSyncLimit: 50, lazyLoadMembers: true });
const ms = await prepared;
const grown = process.memoryUsage().rss - before;
const rooms = client.getRooms().length;
client.stopClient();
global.gc?.();
const retained = process.memoryUsage().rss - before;
console.log(JSON.stringify({ ms, rssGrowthKiB: kib(grown), rssRetainedKiB: kib(retained), rooms }));
process.exit(0);
