// The app's command list (access/commands.txt), as the bridge's test double
// reads it: GRANTED, module -> the command names the grant opens, and
// NOT_IMPLEMENTED, the "<module>|<command>" of those the app answers
// "not found".
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
export const { GRANTED, NOT_IMPLEMENTED } = require('../../../sdk/testing/fake-bridge.js');
