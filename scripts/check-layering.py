#!/usr/bin/env python3
"""Fails on any #include under Zenquil/ (or the bridge core, or the bridge program) that points
to a higher floor, and on any namespace-scope object whose initialiser installs something
(calls an install...() or set...() function): such an install runs before main(), from
whichever object file the linker happens to keep, an edge no include shows. Installs belong
in main.cpp and the test mains. Also fails on folders that include each other round a circle
(Workspace -> Workspace/NewPane -> Workspace): within a floor, too, one folder sits under the
other.

Floors, lowest first: Support, Models, Platform, Workspace, Services, AgentControl, Views, App.
The bridge core sits just above Support: both programs build it, so it may need only Support.
The bridge program (mcp-bridge/) sits on the bridge core: it links QtCore and QtNetwork only,
so nothing of the application's floors.
Usage: check-layering.py SOURCE_ROOT
       check-layering.py --self-test
"""
import os
import re
import sys

FLOORS = ["Support", "Models", "Platform", "Workspace", "Services", "AgentControl", "Views", "App"]
RANK = {name: i for i, name in enumerate(FLOORS)}
BRIDGE = "ZenquilMCPBridgeCore"
BRIDGE_RANK = 0.5
PROGRAM = "mcp-bridge"
PROGRAM_RANK = 0.75
# Circles already in the tree when the check came, each to be broken in its own change; any
# other circle, or one of these grown, fails.
KNOWN_CIRCLES = [
    ["AgentControl/Diagnostics", "AgentControl/Router"],
    ["AgentControl/Server", "AgentControl/Tokens"],
    ["Platform/DevelopmentRun", "Platform/Settings", "Platform/Tracing"],
    ["Services/StatusMonitor", "Services/StatusMonitor/Claude", "Services/StatusMonitor/Codex",
     "Services/StatusMonitor/Cursor", "Services/StatusMonitor/OpenCode"],
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
INSTALL_CALL = re.compile(r'\b(install\w*|set[A-Z]\w*)\s*\(')
NAMESPACE_OPENER = re.compile(r'(\bnamespace(\s+[\w:]+)?|\bextern\s*"C"|\bextern\s*)\s*$')


def floor_of(path_in_zenquil):
    head = path_in_zenquil.split("/", 1)[0]
    return RANK.get(head)


def rank_of_file(root, path):
    rel = os.path.relpath(path, root)
    if rel.startswith(BRIDGE + "/"):
        return BRIDGE_RANK, BRIDGE
    if rel.startswith(PROGRAM + "/"):
        return PROGRAM_RANK, PROGRAM
    if rel.startswith("Zenquil/"):
        inner = rel[len("Zenquil/"):]
        r = floor_of(inner)
        return r, inner.split("/", 1)[0] if r is not None else None
    return None, None


def rank_of_include(root, including, target):
    # Same-folder includes resolve beside the including file.
    beside = os.path.join(os.path.dirname(including), target)
    if os.path.exists(beside):
        return rank_of_file(root, os.path.normpath(beside))
    if target.startswith(BRIDGE + "/"):
        return BRIDGE_RANK, BRIDGE
    r = floor_of(target)
    if r is not None:
        return r, target.split("/", 1)[0]
    if target.startswith("Zenquil/"):
        return rank_of_include(root, including, target[len("Zenquil/"):])
    return None, None


def code_only(text):
    """The text with comments, string and character literals and preprocessor lines blanked
    (a string literal becomes ""), line breaks kept."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#" :
            # A directive runs to the end of the line (and its continuations).
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append("\n")
                    i += 2
                    continue
                i += 1
            continue
        if c == "/" and text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if c == "/" and text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
            continue
        if c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delim = text[i + 2:open_paren]
            end = text.find(")" + delim + '"', open_paren)
            end = n if end < 0 else end + len(delim) + 2
            out.append('""' + "\n" * text.count("\n", i, end))
            i = end
            continue
        if c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                # A digit separator (1'000), not a character literal.
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append('""' if c == '"' else "0")
            i = j + 1
            continue
        if c.isspace():
            line_start = c == "\n" or line_start
        else:
            line_start = False
        out.append(c)
        i += 1
    return "".join(out)


def depth_zero_assignment(statement):
    """True when the statement has an initialising '=' outside any bracket (not ==, <=, an
    operator= or a using/typedef alias)."""
    if re.match(r'\s*(using|typedef|template|static_assert)\b', statement):
        return False
    depth = 0
    for k, c in enumerate(statement):
        if c in "([{":
            depth += 1
        elif c in ")]}" :
            depth -= 1
        elif c == "=" and depth == 0:
            before = statement[k - 1] if k > 0 else ""
            after = statement[k + 1] if k + 1 < len(statement) else ""
            if before in "=!<>+-*/%&|^" or after == "=":
                continue
            if re.search(r'\boperator\s*$', statement[:k]):
                continue
            return True
    return False


def constructor_arguments_call(statement):
    """For `Type name(arguments);` at namespace scope: True when the arguments call something
    that installs (a declaration's parameters never call)."""
    m = re.match(r'\s*(?:static\s+|inline\s+|const\s+|constexpr\s+|\[\[[^\]]*\]\]\s*)*'
                 r'[\w:<>,\s*&]+?\s+\w+\s*\((.*)\)\s*$', statement, re.S)
    return bool(m and INSTALL_CALL.search(m.group(1)))


def skip_group(code, i):
    """The index just past the bracket group opening at i."""
    depth = 0
    n = len(code)
    while i < n:
        if code[i] in "{([":
            depth += 1
        elif code[i] in "})]":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return n


def static_installs(text):
    """(line, statement) of each namespace-scope object whose initialiser calls an install...()
    or set...() function."""
    code = code_only(text)
    faults = []
    stack = []  # True for a namespace's brace
    start = 0  # where the pending namespace-scope statement began
    i, n = 0, len(code)

    def fault(statement_start, statement):
        lead = len(statement) - len(statement.lstrip())
        faults.append((code.count("\n", 0, statement_start + lead) + 1, " ".join(statement.split())))

    while i < n:
        c = code[i]
        if not all(stack):
            # Inside a body that is not a namespace: only its end matters.
            if c == "}":
                stack.pop()
                start = i + 1
            elif c == "{":
                stack.append(False)
            i += 1
            continue
        if c == "(" or c == "[":
            # Braces inside an argument list or a lambda's captures belong to the statement.
            i = skip_group(code, i)
            continue
        if c == "{":
            pending = code[start:i]
            if NAMESPACE_OPENER.search(pending):
                stack.append(True)
                start = i + 1
                i += 1
                continue
            ends_in_name = re.search(r'[\w>]\s*$', pending)
            if re.search(r'\)\s*(noexcept\s*)?:(?!:)', pending) and ends_in_name:
                # A member initialiser of a constructor (`: member_{value}`).
                i = skip_group(code, i)
                continue
            is_type = re.search(r'\b(struct|class|union|enum)\b', pending)
            if depth_zero_assignment(pending) or (ends_in_name and not is_type
                                                   and not re.search(r'\)\s*[\w\s&]*$|->\s*[\w:<>]+\s*$', pending)):
                # An initialiser (`x = {...}`, `T x{...}`, `x = [] {...}()`): runs to the next ';'.
                j = i
                while j < n and code[j] != ";":
                    j = skip_group(code, j) if code[j] in "{([" else j + 1
                statement = code[start:j]
                if INSTALL_CALL.search(statement):
                    fault(start, statement)
                i = j + 1
                start = i
                continue
            # A function, class or enumeration body: skipped whole (with a class's ';').
            stack.append(False)
            i += 1
            start = i
            continue
        if c == "}":
            if stack:
                stack.pop()
            i += 1
            start = i
            continue
        if c == ";":
            statement = code[start:i]
            if (depth_zero_assignment(statement) and INSTALL_CALL.search(statement)) or constructor_arguments_call(
                    statement):
                fault(start, statement)
            start = i + 1
        i += 1
    return faults


def folder_of_include(root, including, target):
    """The folder under Zenquil/ of an included application file, or None."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), target))
    zen = os.path.join(root, "Zenquil")
    if os.path.exists(beside) and beside.startswith(zen + os.sep):
        return os.path.dirname(os.path.relpath(beside, zen))
    if target.startswith("Zenquil/"):
        target = target[len("Zenquil/"):]
    if floor_of(target) is not None and "/" in target:
        return os.path.dirname(target)
    return None


def folder_cycles(edges):
    """The folders that reach each other through `edges` ({folder: {folder, ...}}), each
    group sorted, groups in order (Tarjan's strongly connected components of size > 1)."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return sorted(groups)


def self_test():
    cases = [
        ("lambda initialiser", "namespace {\nconst bool x = [] {\n    setReporter(f);\n    return true;\n}();\n}\n", [2]),
        ("maybe_unused lambda", "namespace a { namespace {\n[[maybe_unused]] const bool i = [] { Foo::install(); return true; }();\n} }", [2]),
        ("comma initialiser", "static const bool x = (installThing(), true);\n", [1]),
        ("object constructed with an install", "static Registrar r(installFoo());\n", [1]),
        ("static member", "const bool Foo::registered = Foo::setDefault(3);\n", [1]),
        ("brace initialiser", "namespace {\nauto x{setUp()};\n}\n", [2]),
        ("function-local static", "void f()\n{\n    static const bool on = setUp();\n}\n", []),
        ("function definition", "namespace z {\nvoid Foo::install(int x)\n{\n    setX(x);\n}\n}\n", []),
        ("declarations", "void setFoo(int value);\nclass A {\n    void setX(int);\n    int y = compute();\n};\n", []),
        ("plain constants", "namespace {\nconst QString kName = QStringLiteral(\"setX(\");\nconstexpr int n = 3;\n}\n", []),
        ("commented install", "// static const bool x = (install(), true);\n/* const bool y = setZ(); */\n", []),
        ("lambda without install", "namespace {\nconst QString v = [] { return compute(); }();\n}\n", []),
        ("alias", "using Setter = decltype(setX(0));\n", []),
    ]
    failed = 0
    for name, text, lines in cases:
        got = [line for line, _ in static_installs(text)]
        if got != lines:
            print(f"self-test {name}: expected lines {lines}, found {got}")
            failed += 1
    circles = [
        ("folder and sub-folder", {"W": {"W/N"}, "W/N": {"W"}}, [["W", "W/N"]]),
        ("three round", {"A": {"B"}, "B": {"C"}, "C": {"A"}, "D": {"A"}}, [["A", "B", "C"]]),
        ("one way only", {"W/N": {"W"}, "W": {"S"}}, []),
    ]
    for name, edges, groups in circles:
        got = folder_cycles(edges)
        if got != groups:
            print(f"self-test {name}: expected circles {groups}, found {got}")
            failed += 1
    return 1 if failed else 0


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--self-test":
        return self_test()
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    faults = []
    scanned = 0
    # folder -> folder -> the first include that makes the edge
    folder_edges = {}
    for top in ("Zenquil", BRIDGE, PROGRAM):
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                own, own_name = rank_of_file(root, path)
                if own is None:
                    continue
                scanned += 1
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for lineno, statement in static_installs(text):
                    faults.append(f"{os.path.relpath(path, root)}:{lineno}: a namespace-scope initialiser "
                                  f"installs something (install from main.cpp instead): {statement[:120]}")
                for lineno, line in enumerate(text.splitlines(), 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    if top == "Zenquil":
                        own_folder = os.path.dirname(os.path.relpath(path, base))
                        target_folder = folder_of_include(root, path, m.group(1))
                        if target_folder is not None and target_folder != own_folder:
                            folder_edges.setdefault(own_folder, {}).setdefault(
                                target_folder, f"{os.path.relpath(path, root)}:{lineno}")
                    rank, name_of = rank_of_include(root, path, m.group(1))
                    if rank is not None and rank > own:
                        faults.append(f"{os.path.relpath(path, root)}:{lineno}: {own_name} includes "
                                      f"\"{m.group(1)}\" from the higher floor {name_of}")
    for group in folder_cycles({f: set(t) for f, t in folder_edges.items()}):
        if group in KNOWN_CIRCLES:
            continue
        members = set(group)
        examples = [f"{where} ({f} -> {t})" for f in group
                    for t, where in sorted(folder_edges.get(f, {}).items()) if t in members]
        faults.append(f"folders include each other round a circle: {', '.join(group)}; "
                      f"includes: {'; '.join(examples)}")
    for fault in faults:
        print(fault)
    if scanned == 0:
        print("no sources found under", root)
        return 1
    print(f"{scanned} files checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
