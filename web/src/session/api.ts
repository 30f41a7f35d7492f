import { invoke } from "../ipc";

export function disconnect(): Promise<null> {
  return invoke<null>("disconnect");
}

export function signOut(): Promise<null> {
  return invoke<null>("sign_out");
}
