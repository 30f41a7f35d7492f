import { invoke } from "../ipc";

export interface ConnectedResult {
  status: "connected";
  profileId: string;
  profileName: string;
  baseUrl: string;
  username: string;
  canonicalEmail: string;
  serverVersion: string;
  edition: string;
  features: string[];
}

/** The reply of `connect` and `authenticate`. */
export type ConnectResult = ConnectedResult | { status: "needsCredentials" } | { status: "needsOtp" };

export function connectProfile(profileId: string): Promise<ConnectResult> {
  return invoke<ConnectResult>("connect", { profileId });
}

export function authenticateProfile(profileId: string, password: string, otp?: string | null): Promise<ConnectResult> {
  return invoke<ConnectResult>("authenticate", { profileId, password, otp: otp ?? null });
}

export function disconnectSession(): Promise<null> {
  return invoke<null>("disconnect");
}

export function signOutSession(): Promise<null> {
  return invoke<null>("sign_out");
}
