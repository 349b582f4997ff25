// The test double of the bridge global: see fake-bridge.js.
import type { NotificationPermissionAnswer, Monitor, Position, Size, Theme } from "../taverix";

export interface FakeBridgeOptions {
  name?: string | undefined;
  version?: string | undefined;
  identifier?: string | undefined;
  shellVersion?: string | undefined;
  /** The page's origin (default the service's, https://taverix.com); another is refused every command. */
  origin?: string | undefined;
  mainDomain?: string | undefined;
  permission?: NotificationPermissionAnswer | undefined;
  /** The home folder the path commands answer with. */
  home?: string | undefined;
  /** $XDG_DATA_HOME, $XDG_CONFIG_HOME, $XDG_CACHE_HOME (default: under home) and $XDG_RUNTIME_DIR (default: none). */
  dataHome?: string | undefined;
  configHome?: string | undefined;
  cacheHome?: string | undefined;
  runtimeDir?: string | undefined;
  window?:
    | {
        title?: string | undefined;
        innerSize?: Size | undefined;
        outerSize?: Size | undefined;
        innerPosition?: Position | undefined;
        outerPosition?: Position | undefined;
        webviewPosition?: Position | undefined;
        scaleFactor?: number | undefined;
        focused?: boolean | undefined;
        theme?: Theme | undefined;
        cursorPosition?: Position | undefined;
      }
    | undefined;
  monitors?: Monitor[] | undefined;
  /** Answers of the page's choosing, by command: a value, or a function of the arguments. */
  answers?: Record<string, unknown> | undefined;
}

export interface FakeBridgeCall {
  command: string;
  /** The arguments as JSON carried them (null for a call too large to send). */
  args: Record<string, unknown> | null;
}

export interface FakeBridge {
  readonly calls: FakeBridgeCall[];
  readonly notifications: { title: string; body: string }[];
  listeners(): { event: string; target: string }[];
  emit(event: string, payload?: unknown, options?: { target?: string | undefined }): void;
  setPermission(state: NotificationPermissionAnswer): void;
  settle(): Promise<void>;
}

/** Installs the double's `__TAVERIX__` and `Notification` on `target` (default: `window`). */
export function installFakeBridge(target?: object, options?: FakeBridgeOptions): FakeBridge;

export const GRANTED: Readonly<Record<string, readonly string[]>>;
export const NOT_IMPLEMENTED: ReadonlySet<string>;
