// Command-line options of the stand-in.
export interface Options {
  port: number;
  objectPort: number;
  dataDir: string | null;
  demo: boolean;
}

const USAGE = "usage: main.ts [--port N] [--object-port N] [--data DIR] [--demo]";

function portValue(text: string | undefined): number {
  const port = Number(text);
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(USAGE);
  return port;
}

export function parseOptions(args: string[]): Options {
  const options: Options = { port: 0, objectPort: 0, dataDir: null, demo: false };
  for (let i = 0; i < args.length; i++) {
    const arg = args[i];
    if (arg === "--port") options.port = portValue(args[++i]);
    else if (arg === "--object-port") options.objectPort = portValue(args[++i]);
    else if (arg === "--data" && args[i + 1] !== undefined) options.dataDir = args[++i]!;
    else if (arg === "--demo") options.demo = true;
    else throw new Error(USAGE);
  }
  return options;
}
