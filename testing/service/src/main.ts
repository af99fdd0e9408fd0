// Entry point: starts the stand-in and prints its addresses as the first line of stdout.
import { parseOptions } from "./cli.ts";
import { seedDemo } from "./demo.ts";
import { startService } from "./start.ts";

async function main(): Promise<void> {
  const options = parseOptions(process.argv.slice(2));
  const running = await startService(options);
  const { apiBase, objectOrigin, controlBase } = running;
  process.stdout.write(`${JSON.stringify({ apiBase, objectOrigin, controlBase })}\n`);
  if (options.demo) {
    const demo = seedDemo(running.svc);
    process.stdout.write(`demo account: ${demo.email} password: ${demo.password}\n`);
  }
  const stop = () => void running.stop().then(() => process.exit(0));
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

main().catch((error: unknown) => {
  console.error(error instanceof Error ? error.message : error);
  process.exit(2);
});
