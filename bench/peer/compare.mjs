// Runs the side-by-side sync benchmark: for each reply, one local deployment serves the same bytes to
// this client (bench_sync_client) and to the peer (sync.mjs), each in a fresh process, alternating, a few
// times; prints the medians, their ratios and whether they keep the budget (at least 20× faster than the
// peer on the real reply and 15× on the generated one, at most a quarter of its memory growth), and where
// this client's time went, stage by stage.
//
//   node compare.mjs <build dir> <real reply file> [repetitions]
import { spawn } from "node:child_process";
import { once } from "node:events";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import path from "node:path";

const [buildDir, realReply, repetitionsText = "5"] = process.argv.slice(2);
if (!buildDir || !realReply) {
    console.error("usage: node compare.mjs <build dir> <real reply file> [repetitions]");
    process.exit(2);
}
const repetitions = Number.parseInt(repetitionsText, 10);
const here = path.dirname(fileURLToPath(import.meta.url));
const serverProgram = path.join(buildDir, "bench", "sync", "bench_sync_server");
const clientProgram = path.join(buildDir, "bench", "sync", "bench_sync_client");
// One client run may not take longer than this.
const runLimitMs = 120_000;

const replies = [
    { name: "real-initial-sync.json", args: ["--file", realReply], speedBudget: 20 },
    { name: "generated, 1,000 rooms", args: ["--rooms", "1000"], speedBudget: 15 },
];
const stageNames = ["request", "headers", "body", "state", "feeds", "rest"];

async function startServer(args) {
    const server = spawn(serverProgram, args, { stdio: ["ignore", "pipe", "inherit"] });
    const lines = createInterface({ input: server.stdout });
    const [first] = await Promise.race([
        once(lines, "line"),
        once(server, "exit").then(([code]) => {
            throw new Error(`bench_sync_server exited with ${code}`);
        }),
    ]);
    const [origin, bytes] = first.split(" ");
    return { server, origin, bytes: Number(bytes) };
}

// Runs one client and returns its JSON line.
async function runClient(command, args) {
    const child = spawn(command, args, { stdio: ["ignore", "pipe", "inherit"] });
    let output = "";
    child.stdout.on("data", (chunk) => (output += chunk));
    const timer = setTimeout(() => child.kill("SIGKILL"), runLimitMs);
    const [code, signal] = await once(child, "exit");
    clearTimeout(timer);
    if (code !== 0) throw new Error(`${path.basename(command)} ${args.join(" ")} failed (${code ?? signal})`);
    return JSON.parse(output.trim().split("\n").pop());
}

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = Math.floor(sorted.length / 2);
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const mib = (kib) => (kib / 1024).toFixed(1);

let withinBudget = true;
const rows = [];
for (const reply of replies) {
    const { server, origin, bytes } = await startServer(reply.args);
    const ours = [];
    const peers = [];
    try {
        for (let run = 0; run < repetitions; ++run) {
            ours.push(await runClient(clientProgram, [origin]));
            peers.push(await runClient(process.execPath, ["--expose-gc", path.join(here, "sync.mjs"), origin]));
        }
    } finally {
        server.kill("SIGTERM");
        await once(server, "exit");
    }
    const row = {
        reply: reply.name,
        bytes,
        rooms: `${ours[0].rooms} / ${peers[0].rooms}`,
        oursMs: median(ours.map((r) => r.ms)),
        peerMs: median(peers.map((r) => r.ms)),
        oursKiB: median(ours.map((r) => r.rssGrowthKiB)),
        oursRetainedKiB: median(ours.map((r) => r.rssRetainedKiB)),
        peerKiB: median(peers.map((r) => r.rssGrowthKiB)),
        peerRetainedKiB: median(peers.map((r) => r.rssRetainedKiB)),
    };
    row.stages = stageNames.map((stage) => median(ours.map((r) => r.stages?.[stage] ?? 0)));
    row.speed = row.peerMs / row.oursMs;
    row.speedBudget = reply.speedBudget;
    row.memory = row.oursKiB / row.peerKiB;
    row.ok = row.speed >= reply.speedBudget && row.memory <= 1 / 4;
    withinBudget &&= row.ok;
    rows.push(row);
}

console.log(`Sync benchmark, median of ${repetitions} runs each, matrix-js-sdk under Node ${process.versions.node}`);
console.log("Memory is the growth of the resident set at the applied state; in brackets what stays once freed memory is handed back.");
const widths = [24, 10, 18, 8, 9, 14, 14, 14, 15, 7];
const line = (cells) => cells.map((cell, i) => (i === 0 ? cell.padEnd(widths[i]) : cell.padStart(widths[i]))).join(" ");
console.log(line(["reply", "bytes", "rooms (ours/peer)", "ours ms", "peer ms", "peer/ours (≥)", "ours MiB", "peer MiB", "ours/peer (≤)", "budget"]));
for (const r of rows) {
    console.log(
        line([
            r.reply,
            String(r.bytes),
            r.rooms,
            r.oursMs.toFixed(1),
            r.peerMs.toFixed(1),
            `${r.speed.toFixed(1)}× (${r.speedBudget}×)`,
            `${mib(r.oursKiB)} (${mib(r.oursRetainedKiB)})`,
            `${mib(r.peerKiB)} (${mib(r.peerRetainedKiB)})`,
            `${r.memory.toFixed(3)} (0.25)`,
            r.ok ? "kept" : "missed",
        ]),
    );
}
console.log(`Where this client's time went, medians in ms: ${stageNames.join(", ")}`);
for (const r of rows) console.log(`${r.reply.padEnd(24)} ${r.stages.map((ms) => ms.toFixed(1)).join(", ")}`);
process.exit(withinBudget ? 0 : 1);
