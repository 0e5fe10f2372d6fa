// One action per press. A double-click is two clicks: the first may open a
// screen or close a dialog, and the second then lands on whatever took its
// place (the next screen's Play, the row behind the dialog). A control that
// starts work acts on the first click of a run only; a key press (detail 0)
// always acts.

/** `handler`, called only for the first click of a run of clicks. */
export function firstPress(handler) {
  return (event, ...rest) => {
    if (event && event.detail > 1) return;
    handler(event, ...rest);
  };
}
