// Prints, for each C# file named on the command line, one JSON line:
// {"path", "error": whether the grammar found an error node, "comments":
// [[start, end], ...]} with the comment spans as offsets into the text
// (the files are ASCII, so these are byte offsets).
//
//   node csharp_comments.mjs <node_modules folder> file...
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const modules = process.argv[2];
const require = createRequire(path.join(modules, 'x.js'));
const { Parser, Language } = require('web-tree-sitter');

await Parser.init();
const csharp = await Language.load(
  path.join(modules, 'tree-sitter-c-sharp', 'tree-sitter-c_sharp.wasm'));
const parser = new Parser();
parser.setLanguage(csharp);

for (const file of process.argv.slice(3)) {
  const text = readFileSync(file, 'latin1');
  const tree = parser.parse(text);
  const comments = [];
  const cursor = tree.walk();
  let more = true;
  while (more) {
    const node = cursor.currentNode;
    if (node.type === 'comment') comments.push([node.startIndex, node.endIndex]);
    if (cursor.gotoFirstChild()) continue;
    while (!cursor.gotoNextSibling()) {
      if (!cursor.gotoParent()) { more = false; break; }
    }
  }
  process.stdout.write(JSON.stringify(
    { path: file, error: tree.rootNode.hasError, comments }) + '\n');
  tree.delete();
}
