// Anchor for the resources library; the resource data itself is generated.
