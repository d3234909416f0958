'use strict';
// Replays byte streams into @xterm/headless and answers with the screen it shows.
//
// Usage: node xterm-headless-screen.js <path of the @xterm/headless package>
// Each request on stdin is one line of JSON,
//   {"rows": R, "columns": C, "length": N, "widths": [[codepoint, width], ...]}
// followed by exactly N raw bytes. "widths" lists the code points whose width is not 1 as
// the caller's C library counts them; they replace xterm.js's built-in Unicode 6 table, so
// both references lay text out with one table. The answer is one line of JSON:
//   {"cursor": [column, row], "rows": [[[chars, width, fg, bg, flags], ...], ...]}
// where a colour is null (default), an integer 0 ... 255 (palette) or "#rrggbb", and flags
// are bold 1, italic 2, dim 4, underline 8, blink 16, inverse 32, invisible 64, strike 128.

const headless = require(process.argv[2]);
const Terminal = headless.Terminal;

// The packing xterm.js expects from charProperties: width in bits 1-2, "joins the
// preceding character" in bit 0.
function properties(width, joins) {
  return ((width & 3) << 1) | (joins ? 1 : 0);
}

function provider(widths) {
  const table = new Map(widths);
  const wcwidth = (codepoint) => {
    const width = table.get(codepoint);
    return width === undefined ? 1 : width;
  };
  return {
    version: 'libc',
    wcwidth,
    charProperties(codepoint, preceding) {
      let width = wcwidth(codepoint);
      let joins = width === 0 && preceding !== 0;
      if (joins) {
        const before = (preceding >> 1) & 3;
        if (before === 0) {
          joins = false;
        } else if (before > width) {
          width = before;
        }
      }
      return properties(width, joins);
    },
  };
}

function colour(isDefault, isRgb, value) {
  if (isDefault) {
    return null;
  }
  if (isRgb) {
    return '#' + value.toString(16).padStart(6, '0');
  }
  return value;
}

function describe(terminal) {
  const buffer = terminal.buffer.active;
  const rows = [];
  const cell = buffer.getNullCell();
  for (let y = 0; y < terminal.rows; y++) {
    const line = buffer.getLine(buffer.viewportY + y);
    const cells = [];
    for (let x = 0; x < terminal.cols; x++) {
      line.getCell(x, cell);
      const flags = (cell.isBold() ? 1 : 0) | (cell.isItalic() ? 2 : 0) | (cell.isDim() ? 4 : 0) |
        (cell.isUnderline() ? 8 : 0) | (cell.isBlink() ? 16 : 0) | (cell.isInverse() ? 32 : 0) |
        (cell.isInvisible() ? 64 : 0) | (cell.isStrikethrough() ? 128 : 0);
      cells.push([
        cell.getChars(),
        cell.getWidth(),
        colour(cell.isFgDefault(), cell.isFgRGB(), cell.getFgColor()),
        colour(cell.isBgDefault(), cell.isBgRGB(), cell.getBgColor()),
        flags,
      ]);
    }
    rows.push(cells);
  }
  return {cursor: [buffer.cursorX, buffer.cursorY], rows};
}

let input = Buffer.alloc(0);
let request = null;
let busy = false;

function pump() {
  if (busy) {
    return;
  }
  if (request === null) {
    const end = input.indexOf(0x0a);
    if (end < 0) {
      return;
    }
    request = JSON.parse(input.subarray(0, end).toString('utf8'));
    input = input.subarray(end + 1);
  }
  if (input.length < request.length) {
    return;
  }
  const bytes = new Uint8Array(input.subarray(0, request.length));
  input = input.subarray(request.length);
  const terminal = new Terminal({
    rows: request.rows,
    cols: request.columns,
    allowProposedApi: true,
    scrollback: 0,
  });
  terminal.unicode.register(provider(request.widths));
  terminal.unicode.activeVersion = 'libc';
  busy = true;
  terminal.write(bytes, () => {
    process.stdout.write(JSON.stringify(describe(terminal)) + '\n');
    terminal.dispose();
    request = null;
    busy = false;
    pump();
  });
}

process.stdin.on('data', (chunk) => {
  input = Buffer.concat([input, chunk]);
  pump();
});
process.stdin.on('end', () => {
  if (request !== null || input.length > 0) {
    process.stderr.write('xterm-headless-screen: input ended inside a request\n');
    process.exitCode = 1;
  }
});
