#!/usr/bin/env bash
# scripts/coroutine-references on planted coroutines: each borrowing one is
# found, the value-taking ones and the plain lambdas inside a coroutine are
# not, and an allow-list entry sets aside only the function it names.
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

# An allow-list entry sets aside its own functions and no other.
cat >"$work/two.cpp" <<'CPP'
Task<void> first(std::string_view a) { co_await say(a); }
Task<void> second(std::string_view b) { co_await say(b); }
CPP
echo "$work/two.cpp first  # planted" >"$work/allowed"
status=0
out=$("$check" --allow "$work/allowed" "$work/two.cpp") || status=$?
if [ "$status" -ne 1 ] || grep -q first <<<"$out" || ! grep -q second <<<"$out"; then
  echo "FAIL allow-list: status $status, output: $out"
  failures=$((failures + 1))
fi
echo "$work/two.cpp first,second" >"$work/allowed"
status=0
"$check" --allow "$work/allowed" "$work/two.cpp" >/dev/null || status=$?
if [ "$status" -ne 2 ]; then
  echo "FAIL allow-list entry without a reason: status $status (want 2)"
  failures=$((failures + 1))
fi

((failures == 0)) || exit 1
echo "coroutine-references: every planted case judged as expected"
