ALTER TABLE nas_connection ADD COLUMN cert_pin_sha256 TEXT;
