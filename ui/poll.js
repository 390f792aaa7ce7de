// The permission poll: at most one repeating check per page. A tick is skipped while the previous check is still
// waiting for its answers, so slow answers never pile up. A check is given `current()`, false once its poll has
// been stopped, so a late answer never paints over the next screen.
const POLL_EVERY_MS = 1500;
const poll = { timer: null, busy: false, generation: 0 };

export function stopPoll() {
  if (poll.timer !== null) clearInterval(poll.timer);
  poll.timer = null;
  poll.generation += 1;
  poll.busy = false;
}

export function startPoll(check) {
  stopPoll();
  const generation = poll.generation;
  const tick = () => {
    if (poll.busy || generation !== poll.generation) return;
    poll.busy = true;
    const current = () => generation === poll.generation;
    Promise.resolve().then(() => check(current)).catch(() => null).then(() => {
      if (generation === poll.generation) poll.busy = false;
    });
  };
  tick();
  poll.timer = setInterval(tick, POLL_EVERY_MS);
}
