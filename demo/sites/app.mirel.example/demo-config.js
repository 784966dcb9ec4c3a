window.DEMO_CONFIG = {};
