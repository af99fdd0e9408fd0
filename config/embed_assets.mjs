// Turns the interface's build into C++ sources: the asset set (each file brotli-compressed),
// the application icon, and the shell's own page scripts with their policy hashes.
//
// node embed_assets.mjs --dist DIR --icon PNG --script NAME=FILE... --assets-out CPP --scripts-out CPP
import { createHash } from "node:crypto";
import { readFileSync, readdirSync, statSync, writeFileSync, mkdirSync } from "node:fs";
import { dirname, join, relative, sep } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

function parseArgs(argv) {
  const options = { scripts: [] };
  for (let i = 0; i < argv.length; i += 2) {
    const [flag, value] = [argv[i], argv[i + 1]];
    if (value === undefined) throw new Error(`missing value for ${flag}`);
    if (flag === "--script") {
      const at = value.indexOf("=");
      options.scripts.push({ name: value.slice(0, at), file: value.slice(at + 1) });
    } else {
      options[flag.replace(/^--/, "").replace(/-(\w)/g, (_, c) => c.toUpperCase())] = value;
    }
  }
  for (const key of ["dist", "icon", "assetsOut", "scriptsOut"]) {
    if (!options[key]) throw new Error(`--${key} is required`);
  }
  return options;
}

function listFiles(root) {
  const found = [];
  const walk = (folder) => {
    for (const name of readdirSync(folder).sort()) {
      const full = join(folder, name);
      if (statSync(full).isDirectory()) walk(full);
      else found.push(full);
    }
  };
  walk(root);
  return found;
}

// The five files the program expects, and nothing else.
const EXPECTED = [
  /^\/index\.html$/,
  /^\/assets\/index-[\w-]+\.js$/,
  /^\/assets\/index-[\w-]+\.css$/,
  /^\/assets\/128x128-[\w-]+\.png$/,
  /^\/assets\/third-party-notices-[\w-]+\.js$/,
];

function checkAssetPaths(paths) {
  const unmatched = EXPECTED.filter((pattern) => paths.filter((path) => pattern.test(path)).length !== 1);
  if (paths.length !== EXPECTED.length || unmatched.length > 0) {
    throw new Error(`the interface build must hold exactly five files, found: ${paths.join(", ")}`);
  }
}

const bytesLiteral = (buffer) => {
  const lines = [];
  for (let i = 0; i < buffer.length; i += 24) lines.push(Array.from(buffer.subarray(i, i + 24)).join(","));
  return lines.join(",\n");
};

const cppString = (text) => JSON.stringify(text);

// A raw string literal whose delimiter does not occur in the text.
function rawLiteral(text) {
  let delimiter = "js";
  while (text.includes(`)${delimiter}"`)) delimiter += "_";
  return `R"${delimiter}(${text})${delimiter}"`;
}

const options = parseArgs(process.argv.slice(2));
const files = listFiles(options.dist).map((full) => ({
  full,
  path: "/" + relative(options.dist, full).split(sep).join("/"),
}));
checkAssetPaths(files.map((file) => file.path));

const scripts = options.scripts.map((script) => {
  const text = readFileSync(script.file, "utf8");
  const hash = `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`;
  return { ...script, text, hash };
});

let assetsCpp = `// Generated from the interface's build; do not edit.
#include "config/embedded_assets.hpp"

#include <array>

namespace lumen::config {
namespace {
`;
files.forEach((file, index) => {
  const compressed = brotliCompressSync(readFileSync(file.full), {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11 },
  });
  assetsCpp += `constexpr std::array<std::uint8_t, ${compressed.length}> kAsset${index} = {\n${bytesLiteral(compressed)}};\n`;
});
const icon = readFileSync(options.icon);
assetsCpp += `constexpr std::array<std::uint8_t, ${icon.length}> kIcon = {\n${bytesLiteral(icon)}};\n`;
assetsCpp += `}  // namespace

AssetSet embedded_asset_set() {
  AssetSet assets;
${files.map((file, index) => `  assets.files.push_back({${cppString(file.path)}, kAsset${index}});`).join("\n")}
${scripts.map((script) => `  assets.global_script_hashes.push_back(${cppString(script.hash)});`).join("\n")}
  assets.page_hashes["/index.html"] = {};
  return assets;
}

std::span<const std::uint8_t> application_icon_png() { return kIcon; }

}  // namespace lumen::config
`;

let scriptsCpp = `// Generated from the shell's page scripts; do not edit.
#include "src/shell/gtk/page_scripts.hpp"

namespace lumen::gtk {
`;
for (const script of scripts) {
  scriptsCpp += `\nstd::string_view ${script.name}() {\n  return ${rawLiteral(script.text)};\n}\n`;
}
scriptsCpp += `\n}  // namespace lumen::gtk\n`;

for (const [out, text] of [
  [options.assetsOut, assetsCpp],
  [options.scriptsOut, scriptsCpp],
]) {
  mkdirSync(dirname(out), { recursive: true });
  writeFileSync(out, text);
}
