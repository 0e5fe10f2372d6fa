// Window commands: the shell supplies the window; failures are of no interest.
import { invoke } from '../shell/bridge.js';

export function windowCommand(name) {
  invoke(name).catch(() => {});
}
