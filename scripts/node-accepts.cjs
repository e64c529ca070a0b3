// Whether the node that runs this accepts every package of the front end's
// lock file that installs on this machine (their "engines" fields), judged
// by the semver of the npm named as the argument. Plain CommonJS, so that any
// old node can run it. Exit 0: accepted; otherwise it says why.
"use strict";
const fs = require("fs");
const path = require("path");
const { createRequire } = require("module");

let semver;
try {
  semver = createRequire(process.argv[2])("semver");
} catch (e) {
  console.log(`no semver beside npm (${process.argv[2]}) to judge node ${process.version} by`);
  process.exit(2);
}

// npm's own reading of a package's "os" and "cpu": names, or names with "!".
function fits(wanted, value) {
  if (!wanted) return true;
  const list = [].concat(wanted);
  if (list.includes("!" + value)) return false;
  const allowed = list.filter((x) => !x.startsWith("!"));
  return allowed.length === 0 || allowed.includes(value);
}

const lock = JSON.parse(fs.readFileSync(path.join(__dirname, "..", "web", "package-lock.json"), "utf8"));
const refused = [];
for (const [where, entry] of Object.entries(lock.packages || {})) {
  const range = entry.engines && entry.engines.node;
  if (!where || !range || !fits(entry.os, process.platform) || !fits(entry.cpu, process.arch)) continue;
  if (!semver.satisfies(process.version, range)) refused.push(`${where.replace(/^.*node_modules\//, "")} wants ${range}`);
}
if (refused.length) {
  const shown = [...new Set(refused)];
  console.log(`node ${process.version} is not one the front end's packages accept: ${shown.slice(0, 4).join("; ")}` +
              (shown.length > 4 ? ` and ${shown.length - 4} more` : ""));
  process.exit(1);
}
