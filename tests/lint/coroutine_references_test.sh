#!/usr/bin/env bash
# scripts/coroutine-references on planted coroutines: each borrowing one is
# found (through an alias of a borrowing type, and an init-capture of an
# address, too), the value-taking ones and the plain lambdas inside a
# coroutine are not, and an allow-list entry sets aside only the function of
# its signature.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check=$root/scripts/coroutine-references
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect NAME STATUS PATTERN: the checker's verdict on $work/NAME.cpp.
expect() {
  local name=$1 want=$2 pattern=$3 status=0 out
  out=$("$check" "$work/$name.cpp" 2>&1) || status=$?
  if [ "$status" -ne "$want" ] || ! grep -q -E -- "$pattern" <<<"$out"; then
    echo "FAIL $name: status $status (want $want), output:"
    echo "$out"
    failures=$((failures + 1))
  fi
}

cat >"$work/view.cpp" <<'CPP'
Task<void> greet(std::string_view name) { co_await say(name); }
CPP
expect view 1 'view.cpp:1: coroutine greet takes a borrowed parameter: std :: string_view name'

cat >"$work/const_ref.cpp" <<'CPP'
Task<int> count(const std::vector<int>& items) {
  co_await pause();
  co_return items.size();
}
CPP
expect const_ref 1 'coroutine count takes a borrowed parameter: const std :: vector < int > & items'

cat >"$work/starts.cpp" <<'CPP'
platform::runtime::Task<int> starts(const Options& options) { return run(options.name); }
CPP
expect starts 1 'coroutine starts takes a borrowed parameter: const Options & options'

cat >"$work/capture.cpp" <<'CPP'
void spawn(Context& io, std::string text) {
  co_spawn(io, [&]() -> Task<void> { co_await say(text); }, detached);
}
CPP
expect capture 1 'coroutine lambda captures by reference: &'

cat >"$work/capture_named.cpp" <<'CPP'
void spawn(Context& io, std::string text) {
  co_spawn(io, [id = 1, &text] { co_await say(text); }, detached);
}
CPP
expect capture_named 1 'coroutine lambda captures by reference: & text'

cat >"$work/borrowed.cpp" <<'CPP'
Task<void> read(std::span<std::uint8_t> into, std::reference_wrapper<Socket> socket) {
  co_await socket.get().read(into);
}
CPP
expect borrowed 1 'std :: span < std :: uint8_t > into, std :: reference_wrapper < Socket > socket'

cat >"$work/clean.cpp" <<'CPP'
Task<int> count(std::vector<int> items, std::function<Result<int>(std::string_view)> parse, int span = 0) {
  auto each = [&](const int& item) { return item + span; };
  std::string_view text = "x";
  co_await pause(text);
  co_return each(items.front());
}
int plain(const std::vector<int>& items) { return items.size(); }
auto later = [&](std::string_view s) { return s.size(); };
CPP
expect clean 0 '^$'

cat >"$work/span_alias.cpp" <<'CPP'
using Bytes = std::span<std::uint8_t>;
typedef const std::string& Text;
using Held = Bytes;
Task<void> fill(Bytes into) { co_await read(into); }
Task<void> show(Text text) { co_await say(text); }
Task<void> keep(Held held) { co_await read(held); }
using Owned = std::vector<std::uint8_t>;
Task<void> own(Owned bytes) { co_await read(bytes); }
CPP
expect span_alias 1 'coroutine fill takes a borrowed parameter: Bytes into'
expect span_alias 1 'coroutine show takes a borrowed parameter: Text text'
expect span_alias 1 'coroutine keep takes a borrowed parameter: Held held'
if { "$check" "$work/span_alias.cpp" || true; } | grep -q 'coroutine own'; then
  echo "FAIL span_alias: an alias of an owning type was refused"
  failures=$((failures + 1))
fi

# An alias declared in one file borrows in every file checked with it.
cat >"$work/alias_header.hpp" <<'CPP'
template <class T> using View = std::span<const T>;
CPP
cat >"$work/alias_user.cpp" <<'CPP'
Task<int> sum(View<int> items) { co_return co_await add(items); }
CPP
status=0
out=$("$check" "$work/alias_header.hpp" "$work/alias_user.cpp") || status=$?
if [ "$status" -ne 1 ] || ! grep -q 'coroutine sum takes a borrowed parameter: View < int > items' <<<"$out"; then
  echo "FAIL alias from another file: status $status, output: $out"
  failures=$((failures + 1))
fi

cat >"$work/address_capture.cpp" <<'CPP'
void spawn(Context& io, std::string text) {
  co_spawn(io, [p = &text]() -> Task<void> { co_await say(*p); }, detached);
  co_spawn(io, [p = std::addressof(text)]() -> Task<void> { co_await say(*p); }, detached);
  co_spawn(io, [r = std::ref(text)]() -> Task<void> { co_await say(r.get()); }, detached);
  co_spawn(io, [v = std::string_view(text)]() -> Task<void> { co_await say(v); }, detached);
  co_spawn(io, [copy = text, n = count & 1]() -> Task<void> { co_await say(copy); }, detached);
  auto plain = [p = &text] { return p->size(); };
}
CPP
expect address_capture 1 'coroutine lambda captures by reference: p = & text$'
expect address_capture 1 'captures by reference: p = std :: addressof \( text \)$'
expect address_capture 1 'captures by reference: r = std :: ref \( text \)$'
expect address_capture 1 'captures by reference: v = std :: string_view \( text \)$'
if [ "$({ "$check" "$work/address_capture.cpp" || true; } | grep -c 'captures by reference')" -ne 4 ]; then
  echo "FAIL address_capture: a capture by value, or a plain lambda's, was refused"
  "$check" "$work/address_capture.cpp"
  failures=$((failures + 1))
fi

# An allow-list entry sets aside the function of its signature and no other:
# neither another function of the same name nor one whose parameters changed.
cat >"$work/two.cpp" <<'CPP'
Task<void> first(std::string_view a) { co_await say(a); }
Task<void> second(std::string_view b) { co_await say(b); }
namespace other {
Task<void> first(std::string_view a, int times) { co_await say(a, times); }
}
CPP
echo "$work/two.cpp Task<void>  first( std::string_view a )  # planted" >"$work/allowed"
status=0
out=$("$check" --allow "$work/allowed" "$work/two.cpp") || status=$?
if [ "$status" -ne 1 ] || grep -q ':1: coroutine first' <<<"$out" || ! grep -q ':2: coroutine second' <<<"$out" ||
  ! grep -q ':4: coroutine first' <<<"$out"; then
  echo "FAIL allow-list: status $status, output: $out"
  failures=$((failures + 1))
fi
# What a finding prints as its signature is an entry that sets it aside.
{ "$check" "$work/two.cpp" || true; } | sed -n "s|^    its signature: |$work/two.cpp |p" | sed 's/$/  # planted/' >"$work/allowed"
status=0
out=$("$check" --allow "$work/allowed" "$work/two.cpp") || status=$?
if [ "$status" -ne 0 ]; then
  echo "FAIL printed signatures as entries: status $status, output: $out"
  failures=$((failures + 1))
fi
echo "$work/two.cpp first" >"$work/allowed"
status=0
"$check" --allow "$work/allowed" "$work/two.cpp" >/dev/null || status=$?
if [ "$status" -ne 2 ]; then
  echo "FAIL allow-list entry without a reason: status $status (want 2)"
  failures=$((failures + 1))
fi

((failures == 0)) || exit 1
echo "coroutine-references: every planted case judged as expected"
